/*
 * Holds the fixed wording that the match rules hand out, so that the engine and its tests compare
 * against one definition. Three uses run through it: event kinds that label audit entries, details
 * written beside a kind, and messages or reasons that explain a refusal or a decision. Scoring
 * passes a kind and a detail to append_audit_event, returns a refusal through Status::failure, and
 * gives a reason to the step that ends the match. Texts that carry a configured limit are built in
 * scoring.cpp instead.
 */
#pragma once
// Spanish texts of the clock, scoring, rounds and vote window: refusals,
// audit details and decision reasons. Shared by the engine and its tests.

namespace kavel::match_engine::rule_texts {

// Audit event kinds chained by the clock, scoring, rounds and votes.
inline constexpr const char* kKindTimerStarted = "timer_started";
inline constexpr const char* kKindTimerPaused = "timer_paused";
inline constexpr const char* kKindTimeAdjusted = "time_adjusted";
inline constexpr const char* kKindSafetyPause = "safety_pause";
inline constexpr const char* kKindSafetyCleared = "safety_cleared";
inline constexpr const char* kKindMedicalStarted = "medical_started";
inline constexpr const char* kKindMedicalEnded = "medical_ended";
inline constexpr const char* kKindMedicalExpired = "medical_time_expired";
inline constexpr const char* kKindPeriodExpired = "period_time_expired";
// Covers awards and corrections alike; the signed number in the detail tells them apart.
inline constexpr const char* kKindScoreChanged = "score_changed";
// Used for a penalty given and for one withdrawn, with "+1" or "-1" in the detail.
inline constexpr const char* kKindGamjeomChanged = "gamjeom_changed";
// An impact entry never comes with a score change, since record_pss_impact only raises the impact
// counter.
inline constexpr const char* kKindPssImpact = "pss_impact";
inline constexpr const char* kKindJudgeVote = "judge_vote";
inline constexpr const char* kKindRoundAwarded = "round_awarded";
inline constexpr const char* kKindMatchFinished = "match_finished";
inline constexpr const char* kKindRestStarted = "rest_started";
inline constexpr const char* kKindRoundStarted = "round_started";
inline constexpr const char* kKindGoldenRoundReady = "golden_round_ready";
inline constexpr const char* kKindTraditionalRoundWinner = "traditional_round_winner";
inline constexpr const char* kKindRoundCompleted = "round_completed";
inline constexpr const char* kKindSuperiorityRequired = "superiority_required";
inline constexpr const char* kKindRoundReopened = "round_reopened_for_correction";

// Clock and phases.
inline constexpr const char* kMatchOver = "El combate ya finalizó.";
inline constexpr const char* kSuperiorityPending = "Hay una decisión de superioridad pendiente.";
inline constexpr const char* kNoTimeLeft = "El período no tiene tiempo restante.";
inline constexpr const char* kUpdateInProgress =
    "Actualización en curso. Esperá a que termine antes de iniciar el reloj.";
inline constexpr const char* kPauseBeforeAdjust = "Pausá el cronómetro antes de corregir el tiempo.";
inline constexpr const char* kMedicalOnlyInFight =
    "El tiempo médico solo puede iniciarse durante el combate.";
inline constexpr const char* kNoMedicalActive = "No hay un tiempo médico activo.";

inline constexpr const char* kDetailPeriodExpired = "Tiempo del período agotado";
inline constexpr const char* kDetailMedicalExpired =
    "Kye-Shi agotado: requiere decisión del operador/médico";
inline constexpr const char* kDetailTimerPaused = "Cronómetro pausado";
inline constexpr const char* kDetailTimerStarted = "Cronómetro iniciado";
inline constexpr const char* kDetailSafetyCleared = "Pausa de seguridad confirmada por operador";
inline constexpr const char* kDetailTimeAdjustedPrefix = "Ajuste de tiempo: ";  // + delta + " ms"
// The times are fixed words; they agree with the 60000 and 120000 ms that rules_from_config forces
// for the two official profiles.
inline constexpr const char* kDetailMedicalStarted =
    "Kye-Shi iniciado: 1:00, ampliable por el médico hasta 2:00";
inline constexpr const char* kDetailMedicalEnded = "Kye-Shi finalizado por el operador";

// Scoring and penalties.
inline constexpr const char* kScoreFinished = "No se puede puntuar un combate finalizado.";
inline constexpr const char* kScoreSuperiority =
    "No se puede puntuar mientras hay una decisión de superioridad pendiente.";
// Accepted values are 1 to 6 and -6 to -1, so 0 and 7 both get this answer.
inline constexpr const char* kScoreValueRefused = "Valor de puntuación no permitido.";
// One call moves the count by one penalty, because each penalty has its own history entry with its
// own points.
inline constexpr const char* kGamjeomDelta = "Gam-jeom solo acepta +1 o -1.";
// Shared by the gam-jeom and the PSS impact refusals, so a change of wording shows in both.
inline constexpr const char* kMatchIsFinished = "El combate está finalizado.";
inline constexpr const char* kGamjeomSuperiority =
    "No se puede modificar Gam-Jeom mientras hay una decisión de superioridad pendiente.";

// Stored in the gam-jeom history and written to the audit detail. The value is also one of the
// spellings is_passive_last_10_reason accepts, so a stored reason passed back in is still
// recognised; keep the two in step.
inline constexpr const char* kReasonPassive = "passive_last_10";
// Stored for a penalty with no reason or with one that is not recognised as passive; the caller's
// own words are not kept.
inline constexpr const char* kReasonNormal = "normal";
// Shown when a penalty is withdrawn but the history has no entry for it. The withdrawal then takes
// 1 point from the rival.
inline constexpr const char* kReasonLegacy = "legacy";

// The two penalties are counted from the start of the golden round, not over the whole match, and
// the opponent of the penalised side wins.
inline constexpr const char* kGdpGamjeoms = "GDP – 2 Gam-Jeom del oponente en Round de Oro";
// Given when a side's score is 2 or more in round 4. If the rival's second gam-jeom also brings
// the score to 2, the gam-jeom reason above is the one used, because it is tested first.
inline constexpr const char* kGdpTwoPoints =
    "GDP – Primer competidor en alcanzar 2 puntos en Round de Oro";
// Ends the match at once, unlike the best-of-three gap, which only awards the round. The 20 is
// fixed text and agrees with the gap forced by the traditional profile.
inline constexpr const char* kPtgTraditionalRound3 =
    "PTG – 20 puntos de diferencia durante el 3° round";

// Rounds, golden round and superiority.
inline constexpr const char* kPtfRoundScore = "PTF – Puntuación del round";
inline constexpr const char* kSupSpinning = "SUP – Mayor puntuación por técnicas con giro";
inline constexpr const char* kSupHead = "SUP – Mayor puntuación de cabeza";
inline constexpr const char* kSupTrunk = "SUP – Mayor puntuación de tronco";
inline constexpr const char* kSupPunch = "SUP – Mayor puntuación de puño";
// The matching counter is breakdown.gamjeomPoints, which apply_gamjeom raises on the rival of the
// penalised side, by 2 when the penalty counted double.
inline constexpr const char* kSupGamjeomPoints =
    "SUP – Mayor puntuación obtenida por Gam-Jeom del oponente";
// Impacts are counted apart from points, so a side can lead here and still be behind on score.
inline constexpr const char* kSupPss = "SUP – Mayor número de impactos registrados por PSS";
inline constexpr const char* kSuperiorityBest3 =
    "WT Art. 15.5.4: decisión de superioridad por los oficiales";
// The running point gap check does nothing in round 2 of the traditional system, so this reason
// belongs to the end of that round and not to a moment inside it.
inline constexpr const char* kPtgTraditionalRound2 =
    "PTG – 20 puntos de diferencia al finalizar el 2° round";
inline constexpr const char* kPtfCumulative3 = "PTF – Puntaje acumulativo de 3 rounds";
inline constexpr const char* kPtfCumulative = "PTF – Puntaje acumulativo";
inline constexpr const char* kGoldenPunch = "SUP – Punto de puño en Round de Oro";
inline constexpr const char* kGoldenPss = "SUP – Mayor número de impactos PSS en Round de Oro";
inline constexpr const char* kGoldenRoundsWon =
    "SUP – Mayor número de rounds ganados en los tres primeros rounds";
inline constexpr const char* kGoldenFewerGamjeoms = "SUP – Menor cantidad total de Gam-Jeom";
inline constexpr const char* kSuperiorityGolden =
    "WT Art. 15.4.5: superioridad arbitral del Round de Oro";
inline constexpr const char* kGoldenOperatorDefault = "SUP – Superioridad en Round de Oro";

// Details of this kind tell the officials that a decision is wanted; while it is pending, points
// and gam-jeoms are refused.
inline constexpr const char* kDetailSuperiorityBest3 =
    "Empate absoluto: se requiere decisión de superioridad de los oficiales";
inline constexpr const char* kDetailSuperiorityGolden =
    "Round de Oro empatado: se requiere superioridad arbitral";
inline constexpr const char* kDetailRestStarted = "Descanso iniciado";
inline constexpr const char* kDetailGoldenReady = "Round de Oro WT preparado (1:00)";

inline constexpr const char* kNextRoundOnlyFromRest =
    "El siguiente round solo se prepara desde el descanso.";
inline constexpr const char* kAlreadyHasWinner = "El combate ya tiene ganador.";
inline constexpr const char* kResolveOnlyInFight =
    "La resolución reglamentaria solo corresponde a un round de combate.";
inline constexpr const char* kRoundHasTimeLeft = "El round todavía tiene tiempo restante.";
inline constexpr const char* kReopenWrongPhase =
    "El último round solo puede reabrirse durante el descanso o inmediatamente después de "
    "finalizar el combate.";
inline constexpr const char* kNoResolvedRound = "No hay un round resuelto disponible para corregir.";

// Judge votes.
inline constexpr const char* kManualOperatorVotes =
    "Modo Operador activo: los votos J1/J2 están deshabilitados; use los controles de la PC.";
inline constexpr const char* kOnlyTwoJudges = "Esta versión oficial habilita J1 y J2.";
inline constexpr const char* kVoteClockStopped =
    "Voto ignorado: el cronómetro de combate no está corriendo.";
// The same 1 to 6 that apply_score accepts as an award; a vote has no negative form.
inline constexpr const char* kVotePointsInvalid =
    "Puntos de voto inválidos: deben estar entre 1 y 6.";

}  // namespace kavel::match_engine::rule_texts
