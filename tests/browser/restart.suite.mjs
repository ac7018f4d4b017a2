// A page left open while the simulator stops and starts again on the same
// port, with the stand-in panel: it says so while nothing answers, comes
// back by itself and shows the new run, not the old one.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { artifactsDir, load, openBrowser, panelState, startPanel, tap, WAIT } from './harness.mjs';

export default function restartSuite() {
  describe('a restart behind the page (fake)', { concurrency: false }, () => {
    let panel;
    let browser;
    let page;

    before(async () => {
      panel = await startPanel({ kind: 'fake' });
      browser = await openBrowser();
      page = await browser.context.newPage();
      await load(page, panel.url);
      await page.waitForFunction(() => window.keyvanePanel.connected && window.keyvanePanel.frameShown > 0, null,
                                 WAIT);
    });

    after(async () => {
      await browser?.close();
      await panel?.stop();
    });

    test('the page dims while the simulator is gone and starts afresh with the next run', async () => {
      // Something of the first run on the page: a touch in its log, its keys.
      await tap(page, 120, 160);
      await page.waitForFunction(() => window.keyvanePanel.keys.length > 0, null, WAIT);
      await page.waitForFunction(() => document.querySelectorAll('#serial > div').length >= 2, null, WAIT);
      const first = await panelState(page);
      assert.equal(first.sessions, 1);
      // Shown in full once the page's first fade-in is over.
      await page.waitForFunction(() => Number(getComputedStyle(document.getElementById('lcd')).opacity) === 1, null,
                                 WAIT);

      await panel.stop();
      await page.waitForFunction(() => document.getElementById('link').textContent === 'disconnected', null,
                                 WAIT);
      assert.equal((await panelState(page)).connected, false);
      // Dimmed, not shown as live (the fade takes a moment).
      await page.waitForFunction(() => Number(getComputedStyle(document.getElementById('lcd')).opacity) < 0.5, null,
                                 WAIT);
      await page.screenshot({ path: path.join(await artifactsDir('fake'), 'disconnected.png') });

      panel = await startPanel({ kind: 'fake', port: panel.port });
      await page.waitForFunction((old) => window.keyvanePanel.connected && window.keyvanePanel.session !== old &&
                                          window.keyvanePanel.frameShown > 0,
                                 first.session, WAIT);
      const second = await panelState(page);
      assert.equal(second.sessions, 2);
      assert.equal(await page.locator('#link').textContent(), 'live');
      // The new run has shown no keys and logged nothing yet; the old run's
      // keys and lines are gone with it.
      assert.deepEqual(second.keys, []);
      assert.equal(await page.locator('#serial > div').count(), 0);
      await page.waitForFunction(() => Number(getComputedStyle(document.getElementById('lcd')).opacity) === 1, null,
                                 WAIT);

      // And it is the new run that the page talks to.
      await tap(page, 10, 10);
      await page.waitForFunction(() => /touch 10,10/.test(document.getElementById('serial').textContent), null,
                                 WAIT);
    });
  });
}
