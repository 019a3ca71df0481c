// The tournament page loaded in page order, and athlete records for its tests.
import { loadPage, FakeShell, click } from "./lib/page_loader.mjs";

export async function loadTorneo(options = {}) {
  // The masters seed counts as applied unless a test clears the flag.
  const local = { kavel_maestros_editables_v13_migrated: "true", ...(options.local || {}) };
  const page = await loadPage("torneo.html", { clock: true, ...options, local });
  await page.tick(50);
  return page;
}

export function json(v) {
  return JSON.stringify(v);
}

// A senior women's -46 kg athlete, weighed fit and present unless overridden.
export function athlete(n, over = {}) {
  return {
    id: `atleta_${n}`, nombre: `ATLETA ${n}`, club: `CLUB ${n}`, pais: "ar", cinturon: "Negro (Danes)", peso: "SENIOR F -46 Kg",
    categoriaPrincipal: "ADULTOS", subcategoriaAdultos: "SENIOR", perfilCategoria: "WT_SENIOR_8", sexo: "F",
    fechaNacimiento: "2000-01-01", anoEvento: 2026, pesoOficialKg: 45.5, alturaCm: null, compensacion100g: false,
    divisionEdad: "senior", pesajeEstado: "APROBADO_WT", participacionEstado: "ACTIVO", estadoEvento: "PRESENTE", ...over,
  };
}

export const KEY = "Negro__Danes__SENIOR_F__46_Kg";

export function roll(count, over = {}) {
  return Array.from({ length: count }, (_, i) => athlete(i + 1, over));
}

export function setField(page, id, value) {
  const n = page.document.getElementById(id);
  if (n.type === "checkbox") n.checked = !!value; else n.value = value;
  n.dispatchEvent(new page.window.Event("change", { bubbles: true }));
}

// An athlete registered through the tournament form: the athlete saved (or null) and the
// dialog it showed.
export async function register(page, fields) {
  for (const [id, v] of Object.entries(fields)) setField(page, id, v);
  const done = page.window.guardarAtletaNuevo();
  await page.tick(30);
  const dialog = page.text("#kavel-dialog-root");
  if (dialog) click(page, "#kavel-dialog-root .kd-ok");
  return { saved: await done, dialog };
}

export const SENIOR = { "torn-nombre": "lucía <i>pérez</i>", "torn-club": "tigres", "torn-categoria-principal": "ADULTOS", "torn-sexo": "F",
  "torn-peso": "SENIOR F -46 Kg", "torn-fecha-nacimiento": "2000-05-01", "torn-peso-oficial": "" };

export { FakeShell };
