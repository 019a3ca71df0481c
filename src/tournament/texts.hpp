#pragma once
// The tournament module's own texts.
#include <string_view>

namespace kavel::tournament::texts {

inline constexpr std::string_view kTooFew = "Se necesitan al menos dos competidores para generar una llave.";
inline constexpr std::string_view kTooMany = "La llave admite hasta 256 competidores en esta versión.";
inline constexpr std::string_view kMoreThanSlots = "Hay más competidores que lugares disponibles en la llave.";
// "El tamaño solicitado ({}) se normalizó a {} posiciones."
inline constexpr std::string_view kSizeWarningHead = "El tamaño solicitado (";
inline constexpr std::string_view kSizeWarningMid = ") se normalizó a ";
inline constexpr std::string_view kSizeWarningTail = " posiciones.";
inline constexpr std::string_view kByeName = "BYE";
inline constexpr std::string_view kUnknownInboxKind = "tipo de bandeja desconocido";
inline constexpr std::string_view kBadInboxIds = "se esperaba una lista de textos";
// The stored copy of the tournament does not read (its text, not the database): the lead of
// the load's refusal, which the tournament page tells from a database that does not answer.
inline constexpr std::string_view kUnreadableDocument = "la copia del torneo en la base de datos no se puede leer: ";

}  // namespace kavel::tournament::texts
