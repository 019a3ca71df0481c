// A fake backend for the station commands: the stored station record (with
// its key, which pages never see), the service's heartbeat answer and a
// programmable answer for each station action.
export const TOKEN = "ab".repeat(32);
export const CODE = "EVT123";

export const ASSIGNMENT = {
  assignmentId: "asg-1", matchId: "match_1", status: "ASSIGNED", statusMessage: "", category: "NEGRO | SENIOR F -46 KG - SEMIFINAL 1",
  tournamentId: "t-1", keyLlave: "Negro__Danes__SENIOR_F__46_Kg", bracketSlots: 4, bracketLaunchToken: "",
  rojo: { id: "a1", name: "ANA PAZ", club: "HALCONES", country: "AR", peso: "SENIOR F -46 Kg", pesoOficialKg: 45.5, cinturon: "Negro (Danes)" },
  azul: { id: "a2", name: "EVA SOL", club: "TIGRES", country: "BR", peso: "SENIOR F -46 Kg", pesoOficialKg: 45.1, cinturon: "Negro (Danes)" },
};

export const STATION = { version: 3, code: CODE, base: "https://multitatami.test", name: "TATAMI 2", role: "TATAMI", stationId: "st-1" };

export const answer = (body, status = 200) => ({ ok: status >= 200 && status < 300, status, error: status >= 200 && status < 300 ? "" : (body && body.error) || "HTTP " + status, body });
// The backend's answer to a 401 or 403 of the service (it passes on none of the service's text).
export const refusedKey = () => ({ ok: false, status: 401, error: "El servicio rechazó la clave de acceso de esta PC.", body: null });
export const netError = () => ({ ok: false, status: 0, error: "Sin conexión con el servicio: Connection refused", body: null });
// As the backend answers a service whose certificate is for another name.
export const CERTIFICATE_ERROR = "El certificado del servicio no es válido para esta dirección o no es de confianza: "
  + "SSL: no alternative certificate subject name matches target host name '<b>localhost</b>'";
export const certificateError = () => ({ ok: false, status: 0, error: CERTIFICATE_ERROR, body: null, certificate: true });

// commands for FakeShell; `svc.actions` is a list of answers (or functions of the row) used in order, the last one repeating.
export function stationService({ joined = false, assignment = ASSIGNMENT, mainOnline = true, state } = {}) {
  const svc = {
    joined,
    record: joined ? { code: CODE, baseUrl: STATION.base, stationId: STATION.stationId, name: STATION.name, role: "TATAMI", token: TOKEN } : null,
    assignment,
    mainOnline,
    state: state || { event: { name: "COPA KAVEL" }, tournament: { summary: { competitors: 12, present: 9, ready: 7, absent: 2, categories: 3 } }, combat: null },
    heartbeatAnswer: null,
    actions: [answer({ queued: true })],
    sent: [],
  };
  const hb = () => answer({ state: svc.state, assignment: svc.assignment, mainOnline: svc.mainOnline });
  svc.commands = {
    kavel_station_status: () => ({ joined: svc.joined, code: svc.record?.code || "", baseUrl: svc.record?.baseUrl || "", stationId: svc.record?.stationId || "",
      name: svc.record?.name || "", role: svc.record?.role || "", defaultBaseUrl: "https://multitatami.kaveldorun.app" }),
    kavel_station_join: (a) => {
      if (a.token !== TOKEN) return refusedKey();
      svc.joined = true;
      svc.record = { ...a };
      return hb();
    },
    kavel_station_heartbeat: () => {
      if (!svc.joined) throw new Error("Esta PC no está conectada como estación Multi-Tatami.");
      return svc.heartbeatAnswer ? svc.heartbeatAnswer() : hb();
    },
    kavel_station_action: (a) => {
      svc.sent.push(a.row);
      const next = svc.actions.length > 1 ? svc.actions.shift() : svc.actions[0];
      if (next instanceof Error) throw next;
      return typeof next === "function" ? next(a.row) : next;
    },
    kavel_station_leave: () => { svc.joined = false; svc.record = null; return null; },
  };
  return svc;
}
