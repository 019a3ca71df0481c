// The shell end to end: set-up, the command bridge, windows, storage and the exit.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startApp, makeProfile, waitForPage, waitForBootRoute } from './lib/harness.mjs';

test('el shell: puente de órdenes, ventanas, almacenamiento y cierre', async () => {
  const profile = makeProfile();
  let app = await startApp({ profile });
  try {
    // A static page of the bundle, so the boot page's routing does not move the page under the test.
    await waitForBootRoute(app);
    await app.driver.get('kavel://localhost/legal/soporte.html');
    await waitForPage(app, 'legal/soporte.html');
    const log = app.startupLog();
    const lines = ['Proceso KAVEL DORUN iniciado', 'Directorio de datos: ', 'Ventana main encontrada, show() y set_focus() solicitados'];
    let at = -1;
    for (const l of lines) {
      const i = log.indexOf(l);
      assert.ok(i > at, `falta o está fuera de orden: ${l}\n${log}`);
      at = i;
    }
    assert.equal(await app.driver.executeScript('return document.visibilityState'), 'visible');

    assert.deepEqual(await app.invoke('kavel_window_status', { label: 'main' }),
      { ok: true, value: { ok: true, label: 'main', open: true } });
    assert.deepEqual(await app.invoke('kavel_no_existe', {}), { ok: false, error: 'Command kavel_no_existe not found' });
    assert.deepEqual(await app.invoke('kavel_window_status', {}), {
      ok: false,
      error: 'invalid args `label` for command `kavel_window_status`: command kavel_window_status missing required key label',
    });
    const closeMain = await app.invoke('kavel_close_current_window', {});
    assert.equal(closeMain.error, 'La ventana principal no se cierra desde este comando de pantalla auxiliar.');

    assert.deepEqual((await app.invoke('kavel_open_window', { label: 'public-display', url: 'legal/soporte.html' })).value,
      { ok: true, reused: false, label: 'public-display' });
    assert.deepEqual((await app.invoke('kavel_open_window', { label: 'public-display', url: 'otra.html' })).value,
      { ok: true, reused: true, label: 'public-display' });
    assert.equal((await app.invoke('kavel_window_status', { label: 'public-display' })).value.open, true);

    // Local storage written in one window is read in the other.
    await app.driver.executeScript("localStorage.setItem('kavel_prueba', 'hola desde main')");
    const mainHandle = await app.driver.getWindowHandle();
    const handles = await app.driver.getAllWindowHandles();
    const other = handles.find((h) => h !== mainHandle);
    assert.ok(other, 'la ventana pública no aparece entre las ventanas controladas');
    await app.driver.switchTo().window(other);
    await waitForPage(app, 'legal/soporte.html');
    assert.equal(await app.driver.executeScript("return localStorage.getItem('kavel_prueba')"), 'hola desde main');
    await app.driver.switchTo().window(mainHandle);

    // Two toggles bring the window back to its first state.
    const t1 = (await app.invoke('kavel_toggle_fullscreen')).value.fullscreen;
    const t2 = (await app.invoke('kavel_toggle_fullscreen')).value.fullscreen;
    assert.equal(t1, !t2);
    assert.equal((await app.invoke('kavel_get_window_mode')).value.fullscreen, t2);

    // A generated file goes to Downloads under its cleaned name.
    const saved = await app.invoke('kavel_save_generated_file', { fileName: 'Reporte final 2026/09.json', content: '{"a":1}' });
    assert.equal(saved.value.filePath, path.join(profile.downloads, 'Reporte_final_2026_09.json'));
    assert.equal(fs.readFileSync(saved.value.filePath, 'utf8'), '{"a":1}');

    // A page's blob download lands in Downloads under its suggested name.
    await app.driver.executeScript(`
      const a = document.createElement('a');
      a.href = URL.createObjectURL(new Blob(['{"copia":true}'], { type: 'application/json' }));
      a.download = 'copia de seguridad.json';
      document.body.appendChild(a);
      a.click();`);
    const downloaded = path.join(profile.downloads, 'copia_de_seguridad.json');
    await app.waitFor(() => fs.existsSync(downloaded) && fs.readFileSync(downloaded, 'utf8') === '{"copia":true}', 10000, 'la descarga');

    // The console never navigates to an outside origin.
    await app.driver.executeScript("location.href = 'https://example.com/'");
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(await app.driver.getCurrentUrl(), 'kavel://localhost/legal/soporte.html');

    // Closing "main" closes the public window and ends the process with exit code 0.
    app.invoke('kavel_close_window', { label: 'main' }).catch(() => {});
    assert.equal(await app.waitExit(), 0);
  } finally {
    await app.stop();
  }

  // Local storage survives a restart; the new start begins a fresh log.
  app = await startApp({ profile });
  try {
    await waitForBootRoute(app);
    await app.driver.get('kavel://localhost/legal/soporte.html');
    await waitForPage(app, 'legal/soporte.html');
    assert.equal(await app.driver.executeScript("return localStorage.getItem('kavel_prueba')"), 'hola desde main');
    const log = app.startupLog();
    assert.equal(log.split('Proceso KAVEL DORUN iniciado').length - 1, 1, log);
  } finally {
    await app.stop();
  }
});
