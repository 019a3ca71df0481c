#pragma once
// Texts of the LAN server, shared by the code and its tests.
#include <string_view>

namespace kavel::network::texts {

// Message types.
inline constexpr std::string_view kServerWelcome = "SERVER_WELCOME";
inline constexpr std::string_view kClientHello = "CLIENT_HELLO";
inline constexpr std::string_view kClientHeartbeat = "CLIENT_HEARTBEAT";
inline constexpr std::string_view kClientRoleUpdate = "CLIENT_ROLE_UPDATE";
inline constexpr std::string_view kMobileJudgeAck = "MOBILE_JUDGE_ACK";
inline constexpr std::string_view kMobileVote = "VOTO_MOBILE";
inline constexpr std::string_view kMobileWeighIn = "PESAJE_MOBILE";
inline constexpr std::string_view kWeighInReceived = "PESAJE_RECIBIDO";
// To the sending form only: its record was not kept, `motivo` says why.
inline constexpr std::string_view kWeighInRefused = "PESAJE_RECHAZADO";
inline constexpr std::string_view kWeighInRefusedFull = "COLA_LLENA";
inline constexpr std::string_view kWeighInRefusedNotKept = "NO_GUARDADO";
inline constexpr std::string_view kEventMobileAction = "EVENT_MOBILE_ACTION";
inline constexpr std::string_view kEventMobileActionRejected = "EVENT_MOBILE_ACTION_REJECTED";
inline constexpr std::string_view kEventMobileSnapshot = "EVENT_MOBILE_SNAPSHOT";
inline constexpr std::string_view kEventMobileRequestSnapshot = "EVENT_MOBILE_REQUEST_SNAPSHOT";
inline constexpr std::string_view kPublicStateRequest = "PUBLIC_STATE_REQUEST";
inline constexpr std::string_view kPublicState = "ESTADO_COMBATE_PUBLICO";
// To one pad only: its judge slot is refused (another pad of its address holds one).
inline constexpr std::string_view kMobileJudgeRefused = "MOBILE_JUDGE_REFUSED";

// The scoreboard's defaults and phase labels.
inline constexpr std::string_view kDefaultCategory = "DIVISIÓN OFICIAL WT";
inline constexpr std::string_view kPhaseRest = "DESCANSO";
inline constexpr std::string_view kPhaseMedical = "TIEMPO MÉDICO";
inline constexpr std::string_view kPhaseFinished = "COMBATE FINALIZADO";
inline constexpr std::string_view kPhaseGolden = "PUNTO DE ORO";
inline constexpr std::string_view kPhaseRound = "ROUND";
inline constexpr std::string_view kPresenceRequest = "PRESENCE_REQUEST";

inline constexpr std::string_view kRoleJudgeMobile = "judge_mobile";
// `__kavelPeer` of relayed presence: this PC's window, a paired phone, an unpaired client.
inline constexpr std::string_view kPeerLocal = "local";
inline constexpr std::string_view kPeerPaired = "paired";
inline constexpr std::string_view kPeerUnpaired = "unpaired";
inline constexpr std::string_view kLegacyMobileJudge = "legacy-mobile-j";

inline constexpr std::string_view kWelcome = "Conectado a KAVEL DORUN WebKitGTK";
// A phone weigh-in that could not be kept (no acknowledgement goes to the phone).
inline constexpr std::string_view kWeighInWithoutId = "El pesaje del celular no trae requestId.";
inline constexpr std::string_view kWeighInTooLarge = "El pesaje del celular es demasiado grande.";
inline constexpr std::string_view kWeighInOverBudget = "El celular envió más mensajes de los que la PC recibe por ahora.";
inline constexpr std::string_view kClosing = "el programa se está cerrando";
// The close reason of a viewer refused because the console holds all it serves.
inline constexpr std::string_view kViewersFull = "Pantallas completas en esta PC: intente más tarde";
// The close reason of a phone with a key refused because its role holds all this PC serves.
inline constexpr std::string_view kPadsFull = "Mandos de juez completos en esta PC: intente más tarde";
inline constexpr std::string_view kFormsFull = "Formularios de pesaje completos en esta PC: intente más tarde";
inline constexpr std::string_view kEventMobileDisabled =
    "Evento Móvil todavía está en desarrollo y no está habilitado para uso público.";

// Answers of the page server.
inline constexpr std::string_view kNotFoundBody = "KAVEL DORUN";
inline constexpr std::string_view kServerErrorBody = "Error";
inline constexpr std::string_view kPlainText = "text/plain; charset=utf-8";
inline constexpr std::string_view kNoCache = "no-cache";
inline constexpr std::string_view kForbiddenBody = "Origen no permitido";
inline constexpr std::string_view kNotUpgradeBody = "Se esperaba una conexión WebSocket";

// Events to the desktop pages.
inline constexpr std::string_view kNetworkErrorEvent = "kavel:network-error";
inline constexpr std::string_view kWeighInMobileEvent = "kavel:weigh-in-mobile";
inline constexpr std::string_view kMobileJudgePresenceEvent = "kavel:mobile-judge-presence";

// Where the pairing key is kept (app_metadata).
inline constexpr std::string_view kPairingKeyRow = "lan_pairing_key";  // judge pads
inline constexpr std::string_view kWeighInKeyRow = "lan_weighin_key";
inline constexpr std::string_view kNoPairingKey = "no se pudo generar la clave de emparejamiento";

// Page links of the server info.
inline constexpr std::string_view kMobilePage = "/mando-mobile.html";
inline constexpr std::string_view kWeighInPage = "/pesaje-mobile.html";
inline constexpr std::string_view kPublicPage = "/vista-publico.html";
inline constexpr std::string_view kEventMobilePage = "/evento-mobile.html";
inline constexpr std::string_view kLoopbackHost = "127.0.0.1";

}  // namespace kavel::network::texts
