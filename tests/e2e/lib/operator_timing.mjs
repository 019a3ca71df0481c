// The operator's commands timed from a page, for the tests that load the program beside them.

// Times kavel_get_state and kavel_score sent from the page, one after the other, for `ms`.
export const timeCommands = (app, ms) => app.driver.executeAsyncScript(`
  const done = arguments[arguments.length - 1];
  const core = window.__KAVEL_SHELL__.core;
  const out = { get: [], score: [] };
  (async () => {
    const start = performance.now();
    while (performance.now() - start < arguments[0] || out.get.length < 20) {
      let t = performance.now();
      await core.invoke('kavel_get_state', {});
      out.get.push(performance.now() - t);
      t = performance.now();
      // Both sides in turn: no point gap ends the fight.
      await core.invoke('kavel_score', { side: out.score.length % 2 ? 'azul' : 'rojo', points: 1, action: 'punio' });
      out.score.push(performance.now() - t);
      await new Promise((r) => setTimeout(r, 40));
    }
  })().then(() => done(out), (e) => done({ error: String(e) }));`, ms);
export const quantile = (list, q) => { const s = [...list].sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.floor(q * s.length))]; };
