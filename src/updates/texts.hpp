/*
 * Supplies the Spanish wording from which the update commands build their answers. Some constants
 * are whole sentences and others are fragments, and a fragment's last characters show how it is
 * joined. One that ends in a space takes its detail directly, while the command prefixes that end
 * in a letter get ": " from with_reason in updates.cpp. A failed installation thus reads as
 * prefix, colon, reason. The views point at string literals, which last as long as the program, so
 * a view may be kept without copying its text.
 */
#pragma once
// The texts of the update check and installation.
#include <string_view>

namespace kavel::updates::texts {

// Answers of the two commands.
inline constexpr std::string_view kCannotStart = "No se pudo iniciar el actualizador";
// Used by run_update_check when the service was built but its check failed; the service's own
// error follows.
inline constexpr std::string_view kCannotCheck = "No se pudo consultar la actualización";
// Separate from kCannotCheck because run_update_install checks again by itself, so the operator
// can tell which of the two checks failed.
inline constexpr std::string_view kCannotRecheck = "No se pudo volver a consultar la actualización";
inline constexpr std::string_view kBusy = "Ya hay una actualización en curso.";
// A whole answer with no reason appended, so it has to tell the operator what to do next.
inline constexpr std::string_view kMatchActive =
    "Hay un combate o período activo. Finalizá o cerrá la actividad antes de instalar la actualización.";
// Returned by the installation as a failure when its second check finds nothing to install. A
// plain check reports the same situation as a success with "available" false.
inline constexpr std::string_view kUpToDate = "KAVEL DORUN ya está actualizado.";
// No colon at the end, since with_reason adds it; a colon here would show up twice.
inline constexpr std::string_view kBackupFailed = "No se pudo crear el backup previo a la actualización";
// This text and the next two already end in ": ", so the detail is appended as it is and they must
// not be passed to with_reason as its prefix.
inline constexpr std::string_view kBackupFolder = "No se pudo crear la carpeta de backup previo a la actualización: ";
inline constexpr std::string_view kBackupDatabase = "No se pudo respaldar la base de datos antes de actualizar: ";
inline constexpr std::string_view kBackupManifest = "No se pudo escribir el manifiesto del backup: ";
// Covers download, verification and unpacking alike, because download_and_install returns one
// status for all of them; only the appended reason tells the stages apart.
inline constexpr std::string_view kInstallFailed = "No se pudo descargar o instalar la actualización";
// Also the answer when the host has no cancel flag, even if an installation is running.
inline constexpr std::string_view kNothingToStop = "No hay una descarga de actualización en curso.";

// The updater's own reasons (what follows ": " above).
inline constexpr std::string_view kNotHttps = "la dirección no usa https: ";
inline constexpr std::string_view kRedirectNotHttps = "el servidor redirigió a una dirección que no usa https";
inline constexpr std::string_view kHttpStatus = "el servidor respondió con el código ";
inline constexpr std::string_view kTimedOut = "se agotó el tiempo de espera";
// The rate is written out here and not taken from kMinDownloadRate (4096 bytes a second, or 4
// KiB). Changing that constant, or setting another min_download_rate in the configuration, leaves
// this sentence behind unless it is edited too.
inline constexpr std::string_view kTooSlow = "la descarga es demasiado lenta (menos de 4 KiB por segundo)";
// Reaches the operator behind kInstallFailed: "No se pudo descargar o instalar la actualización:
// el operador detuvo la descarga".
inline constexpr std::string_view kCancelled = "el operador detuvo la descarga";
// A network fault or a certificate that failed the check, in our words (curl's text goes
// to the start-up log only).
inline constexpr std::string_view kNetwork = "error de red: ";
// This and the next three complete kNetwork, so they start in lower case and have no final full
// stop.
inline constexpr std::string_view kNetworkNoHost = "no se encontró la dirección del servidor";
inline constexpr std::string_view kNetworkRefused = "no se pudo conectar con el servidor";
inline constexpr std::string_view kNetworkCut = "la conexión se cortó antes de terminar la descarga";
inline constexpr std::string_view kNetworkOther = "falló la comunicación con el servidor";
// Completed by one of the three texts below, which take "el certificado" as their subject and make
// no sense alone.
inline constexpr std::string_view kCertificate =
    "el certificado del servidor no vale para su dirección o no es de confianza: ";
inline constexpr std::string_view kCertificateName = "corresponde a otra dirección";
inline constexpr std::string_view kCertificateIssuer = "no lo firma una autoridad de confianza";
inline constexpr std::string_view kCertificateOther = "no se pudo comprobar";
inline constexpr std::string_view kTooLarge = "la respuesta del servidor es demasiado grande";
inline constexpr std::string_view kBadManifest = "el manifiesto de actualización no es válido: ";
// What follows kBadManifest: "falta `key`", "`key` no es un texto", "`key` no es un objeto",
// "el paquete {target}: " and one of these.
inline constexpr std::string_view kManifestNotJsonObject = "no es un objeto JSON";
// Ends in a space and not a colon, because the key's name in backticks comes next, as in "falta
// `version`".
inline constexpr std::string_view kManifestMissing = "falta ";
inline constexpr std::string_view kManifestNotText = "no es un texto";
inline constexpr std::string_view kManifestNotObject = "no es un objeto";
// Names the package at fault; the target and ": " come next, then one of the manifest reasons
// above.
inline constexpr std::string_view kManifestPackage = "el paquete ";
// The manifest can be well formed and still lack this target, so the sentence stands apart from
// the kBadManifest family and ends where the target's name goes.
inline constexpr std::string_view kNoPackage = "el manifiesto no ofrece un paquete para ";
inline constexpr std::string_view kBadVersion = "versión no válida: ";
inline constexpr std::string_view kBadPublicKey = "la clave pública de actualizaciones no es válida";
inline constexpr std::string_view kBadSignatureText = "la firma del paquete no se puede leer";
inline constexpr std::string_view kWrongKey = "la firma del paquete es de otra clave";
inline constexpr std::string_view kSignatureInvalid = "la firma del paquete no es válida";
inline constexpr std::string_view kTrustedCommentInvalid = "el comentario firmado del paquete no es válido";
inline constexpr std::string_view kSignedVersionMismatch = "la versión firmada del paquete no es la ofrecida: ";
inline constexpr std::string_view kBadArchive = "el paquete no es un archivo ZIP válido: ";
inline constexpr std::string_view kUnpackedTooLarge = "demasiado grande";
inline constexpr std::string_view kBadEntry = "el paquete contiene una entrada no permitida: ";
inline constexpr std::string_view kNoProgram = "el paquete no contiene el programa ";
// The first half of a sentence that leaves its parenthesis open for the folder;
// kReadOnlyInstallEnd must follow to close it.
inline constexpr std::string_view kReadOnlyInstall =
    "KAVEL DORUN está instalado en una carpeta en la que no se puede escribir (";
inline constexpr std::string_view kReadOnlyInstallEnd =
    "); actualizalo con el gestor de paquetes del sistema.";
// The file's name and one of the kErr texts below follow, as in "error del sistema de archivos:
// package.zip: no hay permiso".
inline constexpr std::string_view kFileSystem = "error del sistema de archivos: ";
// "no hay espacio suficiente en el disco: hacen falta 157 MB y quedan 12 MB libres en /opt"
inline constexpr std::string_view kNoRoom = "no hay espacio suficiente en el disco: hacen falta ";
// Second of three pieces used in order: kNoRoom, the size needed, this, the size free, kNoRoomIn,
// the folder. The pieces hold no unit, so each size must bring its own, such as "157 MB".
inline constexpr std::string_view kNoRoomFree = " y quedan ";
inline constexpr std::string_view kNoRoomIn = " libres en ";
// "…package.zip: no queda espacio en el disco (el paquete ocupa 157 MB)"
inline constexpr std::string_view kPackageSize = " (el paquete ocupa ";
// What the system reports, after kFileSystem and the file's name.
inline constexpr std::string_view kErrNoSpace = "no queda espacio en el disco";
inline constexpr std::string_view kErrQuota = "se agotó la cuota de disco del usuario";
inline constexpr std::string_view kErrAccess = "no hay permiso";
inline constexpr std::string_view kErrReadOnly = "el disco es de solo lectura";
inline constexpr std::string_view kErrNotFound = "no existe";
inline constexpr std::string_view kErrExists = "ya existe";
inline constexpr std::string_view kErrIo = "falló la lectura o escritura del disco";
inline constexpr std::string_view kErrTooManyFiles = "hay demasiados archivos abiertos";
inline constexpr std::string_view kErrNameTooLong = "el nombre es demasiado largo";
inline constexpr std::string_view kErrNotFolder = "una parte de la ruta no es una carpeta";
inline constexpr std::string_view kErrFileTooBig = "el archivo supera el tamaño permitido";
inline constexpr std::string_view kErrNoMemory = "no hay memoria suficiente";
// For system errors without a sentence of their own; the number is appended so that the cause can
// still be looked up.
inline constexpr std::string_view kErrOther = "error del sistema n.º ";
// What the ZIP reader reports, after kBadArchive.
inline constexpr std::string_view kZipNotZip = "no tiene formato ZIP";
inline constexpr std::string_view kZipDamaged = "está dañado o incompleto";
inline constexpr std::string_view kZipChecksum = "un archivo interno no coincide con su suma de control";
inline constexpr std::string_view kZipUnsupported = "usa una compresión o un cifrado que no se admite";
// As with kErrOther, the reader's error number completes the text.
inline constexpr std::string_view kZipOther = "error del lector ZIP n.º ";
// The system's ZIP reader could not be loaded; its file name follows.
inline constexpr std::string_view kZipReaderMissing = "no se pudo cargar el lector ZIP del sistema: ";

}  // namespace kavel::updates::texts
