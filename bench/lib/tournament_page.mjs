// The program started on a fresh profile, its consent accepted, showing the tournament page.
import { startApp, waitForBootRoute, waitForPage } from '../../tests/e2e/lib/harness.mjs';

export async function startOnTournamentPage() {
  const app = await startApp();
  try {
    const route = await waitForBootRoute(app);
    if (route.startsWith('legal.html')) await app.invoke('kavel_accept_legal', {});
    await app.driver.get('kavel://localhost/torneo.html');
    await waitForPage(app, 'torneo.html');
    return app;
  } catch (e) {
    await app.stop();
    throw e;
  }
}
