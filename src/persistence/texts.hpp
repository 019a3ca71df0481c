#pragma once
// The store's own messages to the operator.

namespace kavel::persistence::texts {

inline constexpr const char* kImportWithoutState = "El historial no contiene estado nativo.";
inline constexpr const char* kImportWithoutWinner = "El historial incluye un combate sin ganador.";

}  // namespace kavel::persistence::texts
