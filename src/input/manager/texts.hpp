#pragma once
// Texts of the judge inputs (manager, controller thread, supervisor, commands), shared by
// the code and its tests.
#include <string_view>

namespace kavel::input::texts {

// Events to the pages.
inline constexpr std::string_view kInputAlertEvent = "kavel:input-alert";
inline constexpr std::string_view kInputLearnedEvent = "kavel:input-learned";
inline constexpr std::string_view kInputButtonEvent = "kavel:input-button";

// Alert kinds.
inline constexpr std::string_view kJudgeFailover = "judge_failover";
inline constexpr std::string_view kJudgeDegradedRound = "judge_degraded_round";
inline constexpr std::string_view kOperatorFallback = "operator_fallback";
inline constexpr std::string_view kOperatorFallbackRestored = "operator_fallback_restored";
inline constexpr std::string_view kJudgeRestoredFull = "judge_restored_full";

// Alert messages of the controller thread.
inline constexpr std::string_view kThreadFailoverMiddle = " desconectado · ";
inline constexpr std::string_view kThreadFailoverTail = " pasó automáticamente de RESERVA a J";
inline constexpr std::string_view kThreadDegradedHead = "Un juez se desconectó · round ";
inline constexpr std::string_view kDegradedTail =
    " continúa automáticamente con 1 juez / 1 coincidencia; al entrar un segundo juez vuelve a 2/2";
inline constexpr std::string_view kThreadFallback =
    "Sin jueces disponibles · reloj pausado · control por teclado/mouse habilitado";
inline constexpr std::string_view kThreadRestoredDegraded =
    "Mando reconectado · control con jueces restaurado en modo 1/1 temporal";
inline constexpr std::string_view kThreadRestoredFull = "Mandos reconectados · control con jueces restaurado";
inline constexpr std::string_view kThreadBackToTwo =
    "Segundo mando disponible · KAVEL vuelve automáticamente a 2 jueces / 2 coincidencias";

// Alert messages of the supervisor.
inline constexpr std::string_view kSupervisorFailoverMiddle = " reemplazado automáticamente por ";
inline constexpr std::string_view kJudgeNameJoin = " / ";
inline constexpr std::string_view kSupervisorDegradedMiddle = " sin conexión · round ";
inline constexpr std::string_view kSupervisorFallbackTail =
    " sin conexión · KAVEL pausó el reloj y habilitó control por teclado/mouse";
inline constexpr std::string_view kSupervisorRestoredDegraded =
    "Volvió un mando · KAVEL sale del control PC y continúa 1/1 hasta que llegue un segundo juez";
inline constexpr std::string_view kSupervisorRestoredFull =
    "Mandos restablecidos · KAVEL vuelve automáticamente al control con jueces";
inline constexpr std::string_view kSupervisorBackToTwo =
    "Segundo juez disponible · KAVEL vuelve automáticamente a 2 jueces / 2 coincidencias";
inline constexpr std::string_view kSupervisorBackToTwoAfterReplacement =
    "Mando incorporado · KAVEL vuelve automáticamente a 2 jueces / 2 coincidencias";

// Parts of safety-pause reasons that mean "judges missing": every reason the controller
// thread, the supervisor and the phone-pad path write contains one of them.
inline constexpr std::string_view kJudgesMissingMarks[] = {"desconectado", "Sin jueces", "ningún juez",
                                                           "sin conexión"};

}  // namespace kavel::input::texts
