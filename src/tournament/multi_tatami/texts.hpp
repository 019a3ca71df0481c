#pragma once
// The texts of the multi-tatami store and service calls.
#include <string_view>

namespace kavel::multi_tatami::texts {

inline constexpr std::string_view kBaseUrlRefused = "La URL Cloud debe usar https:// (http:// solo para esta misma PC).";
inline constexpr std::string_view kBadEventCode = "Código de evento inválido.";
inline constexpr std::string_view kNoEvent = "No hay un evento Multi-Tatami vinculado en esta PC.";
inline constexpr std::string_view kNoStation = "Esta PC no está conectada como estación Multi-Tatami.";
inline constexpr std::string_view kNoStationKey = "CLAVE MULTI-TATAMI NO GENERADA";
inline constexpr std::string_view kNoCodeOrKey = "El servicio no devolvió el código o la clave del evento.";
inline constexpr std::string_view kNoStationToken = "El servicio no devolvió la clave de estación.";
// No answer came: this head and the reason in our words (curl's own text is not shown).
inline constexpr std::string_view kNoConnection = "Sin conexión con el servicio: ";
inline constexpr std::string_view kReasonTimedOut = "no respondió a tiempo.";
inline constexpr std::string_view kReasonTooSlow = "la respuesta llegó demasiado lenta.";
inline constexpr std::string_view kReasonNoHost = "no se encontró la dirección del servicio.";
inline constexpr std::string_view kReasonRefused = "no se pudo conectar con la dirección del servicio.";
inline constexpr std::string_view kReasonCut = "la conexión se cortó antes de terminar la respuesta.";
inline constexpr std::string_view kReasonOther = "falló la comunicación con el servicio.";
// The service's certificate failed the check.
inline constexpr std::string_view kCertificate = "El certificado del servicio no es válido para esta dirección o no es de confianza";
inline constexpr std::string_view kCertificateName = ": corresponde a otra dirección.";
inline constexpr std::string_view kCertificateIssuer = ": no lo firma una autoridad de confianza.";
inline constexpr std::string_view kCertificateOther = ".";
// 3xx: a redirect is never followed; followed by "HTTP " + status.
inline constexpr std::string_view kRedirectRefused = "El servicio quiso redirigir la llamada a otra dirección y no se siguió: ";
inline constexpr std::string_view kHttpStatus = "HTTP ";
inline constexpr std::string_view kAnswerNotJson = "El servicio respondió algo que no es una respuesta válida (¿portal de acceso a Internet?).";
inline constexpr std::string_view kAnswerTooLarge = "La respuesta del servicio es demasiado grande.";
// A heartbeat answer without an object `state` or without an `assignment` (null or an object).
inline constexpr std::string_view kAnswerMalformed =
    "El servicio respondió de forma incorrecta: faltan los datos del evento o de la asignación.";
// 401 and 403: the service refused the token; any text it sent is left out.
inline constexpr std::string_view kAccessRefused = "El servicio rechazó la clave de acceso de esta PC.";
inline constexpr std::string_view kCreationKeyRefused = "El servicio rechazó la clave de creación.";
// 5xx: followed by "HTTP " + status; nothing of the service's answer is passed on.
inline constexpr std::string_view kServiceFailed = "El servicio Multi-Tatami falló: ";
inline constexpr std::string_view kAccessPrefix = "KAVELPC:";

// The store file of this PC.
inline constexpr std::string_view kStoreDamaged =
    "El archivo Multi-Tatami de esta PC está dañado y no se puede leer: ";
inline constexpr std::string_view kStoreUnreadable = "No se pudo leer el archivo Multi-Tatami: ";
inline constexpr std::string_view kStoreUnwritable = "No se pudo guardar el archivo Multi-Tatami: ";

}  // namespace kavel::multi_tatami::texts
