// The virtual panel in headless Chromium: what a user sees (on a desk and
// on a phone), a door opened with the default code through the page alone,
// and a page that logs no error while it does so.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { artifactsDir, load, openBrowser, panelState, PATIENCE_MS, showKeys, startPanel, tap, WAIT, watchErrors } from './harness.mjs';

// kind: the server behind the page, 'sim' or 'fake' (see startPanel).
export default function panelSuite(kind) {
  describe(`the panel page (${kind})`, { concurrency: false }, () => {
    let panel;
    let browser;
    let page;
    let shots;
    let errors;

    before(async () => {
      panel = await startPanel({ kind });
      browser = await openBrowser();
      page = await browser.context.newPage();
      errors = watchErrors(page);
      shots = await artifactsDir(kind);
      await load(page, panel.url);
      await page.waitForFunction(() => window.keyvanePanel.connected && window.keyvanePanel.frameShown > 0,
                                 null, WAIT);
    });

    after(async () => {
      await browser?.close();
      const exit = await panel?.stop();
      // The simulator ends cleanly on SIGTERM; anything else is a crash.
      assert.ok(!exit || exit.code === 0 || exit.signal === 'SIGTERM', `server ended with ${JSON.stringify(exit)}:\n${panel.output()}`);
    });

    test('the page shows the screen at twice its size, the MAC and the running panel time', async () => {
      const box = await page.locator('#lcd').boundingBox();
      assert.equal(box.width, 480);
      assert.equal(box.height, 640);
      assert.match(await page.locator('#mac').textContent(), /^([0-9A-F]{2}-){5}[0-9A-F]{2}$/i);

      const first = (await panelState(page)).timeMs;
      // The clock runs; how fast the host keeps up with the wall clock is the
      // benchmarks' business, not this test's (a loaded machine may hold the
      // next state back for a while).
      const moved = await page
        .waitForFunction((t) => window.keyvanePanel.timeMs > t, first, WAIT)
        .then(() => true, () => false);
      assert.ok(moved, `panel time stood at ${first} ms for ${PATIENCE_MS / 1000} s of wall time`);
      assert.match(await page.locator('#time').textContent(), /^\d+:\d\d:\d\d\.\d$/);

      // Something is on the screen: the canvas is not all black.
      const lit = await page.evaluate(() => {
        const canvas = document.getElementById('lcd');
        const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
        let count = 0;
        for (let i = 0; i < data.length; i += 4) {
          if (data[i] + data[i + 1] + data[i + 2] > 60) {
            count += 1;
          }
        }
        return count;
      });
      assert.ok(lit > 200, `only ${lit} lit pixels on the screen`);

      assert.equal(await page.locator('#lamp').getAttribute('data-on'), 'false');
      assert.equal(await page.locator('#lamp-text').textContent(), 'door locked');
      await page.screenshot({ path: path.join(shots, 'idle.png') });
    });

    test('the page has an icon, and no other site can frame it', async () => {
      const icon = await page.evaluate(async () => {
        const link = document.querySelector('link[rel="icon"]');
        const response = await fetch(link.href);
        return { status: response.status, type: response.headers.get('Content-Type') };
      });
      assert.deepEqual(icon, { status: 200, type: 'image/svg+xml' });

      // A page of another origin that puts the panel in a frame (and could
      // pass a user's clicks through) gets nothing in it.
      const framer = await browser.context.newPage();
      try {
        await framer.setContent(`<iframe id="panel" src="${panel.url}" width="800" height="700"></iframe>`);
        const frame = await (await framer.$('#panel')).contentFrame();
        await framer.waitForTimeout(300);
        assert.equal(await frame.evaluate(() => typeof window.keyvanePanel), 'undefined', 'the panel loaded in a frame');
      } finally {
        await framer.close();
      }
    });

    test('a phone held upright shows the whole panel', async () => {
      const phone = await browser.context.newPage();
      const phoneErrors = watchErrors(phone);
      try {
        await phone.setViewportSize({ width: 390, height: 844 });
        await load(phone, panel.url);
        await phone.waitForFunction(() => window.keyvanePanel.connected && window.keyvanePanel.frameShown > 0,
                                    null, WAIT);
        const unit = await phone.locator('.unit').boundingBox();
        const lcd = await phone.locator('#lcd').boundingBox();
        const inside = (box) => box.x >= 0 && box.y >= 0 && box.x + box.width <= 390 && box.y + box.height <= 844;
        assert.ok(inside(unit), `the panel at ${JSON.stringify(unit)} leaves the 390 x 844 window`);
        assert.ok(lcd.width >= 300, `the screen is only ${lcd.width} px wide`);
        assert.ok(Math.abs(lcd.height / lcd.width - 4 / 3) < 0.01, `the screen is ${lcd.width} x ${lcd.height}`);
        const scrollWidth = await phone.evaluate(() => document.documentElement.scrollWidth);
        assert.ok(scrollWidth <= 390, `the page is ${scrollWidth} px wide: it scrolls sideways`);
        await phone.screenshot({ path: path.join(shots, 'phone.png') });
        assert.deepEqual(phoneErrors, []);
      } finally {
        await phone.close();
      }
    });

    test('the default code typed on the page opens the door for five seconds', async () => {
      await page.getByRole('button', { name: 'Enable sound' }).click();
      await page.waitForFunction(() => window.keyvanePanel.sound.enabled, null, WAIT);

      let state;
      await showKeys(page, panel);
      // Let the repaint that shows the keys reach the page.
      await page.waitForTimeout(300);
      state = await panelState(page);
      const labels = state.keys.map((key) => key.label);
      assert.deepEqual([...labels].sort(), ['#', '*', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9']);
      await page.screenshot({ path: path.join(shots, 'keypad.png') });

      const tonesBefore = state.tones.length;
      // The door cannot open before the last key is touched: the wall time from
      // then is what the opening lasted at least, however late a loaded machine
      // lets the page notice the relay.
      let lastTouchAt = 0;
      for (const label of '2473#') {
        const key = state.keys.find((k) => k.label === label);
        assert.ok(key, `no key labelled ${label} among ${labels.join(' ')}`);
        lastTouchAt = Date.now();
        await tap(page, key.x + Math.floor(key.width / 2), key.y + Math.floor(key.height / 2));
        await page.waitForTimeout(150);
      }

      await page.waitForFunction(() => window.keyvanePanel.relay === true, null, WAIT);
      assert.equal(await page.locator('#lamp').getAttribute('data-on'), 'true');
      assert.equal(await page.locator('#lamp-text').textContent(), 'door open');
      await page.screenshot({ path: path.join(shots, 'door-open.png') });

      // Each key clicked, and the page played what the speaker sounded.
      state = await panelState(page);
      const sounded = state.tones.slice(tonesBefore).filter((tone) => tone.hz > 0);
      assert.ok(sounded.length >= 5, `only ${sounded.length} tones after five key presses`);
      assert.ok(state.sound.scheduled >= sounded.length, `sound scheduled ${state.sound.scheduled} tone changes`);

      await page.waitForFunction(() => window.keyvanePanel.relay === false, null, WAIT);
      const wallOpen = Date.now() - lastTouchAt;
      assert.equal(await page.locator('#lamp-text').textContent(), 'door locked');
      assert.ok(wallOpen >= 4500, `the lamp went out after ${wallOpen} ms of wall time`);

      state = await panelState(page);
      const history = state.relayHistory;
      const [onAt] = history.at(-2);
      const [offAt, offState] = history.at(-1);
      assert.equal(offState, false);
      assert.equal(history.at(-2)[1], true);
      const virtualOpen = offAt - onAt;
      // The page learns of each change at its next state poll, so its times
      // carry that poll's lag, up to most of a second on a loaded machine; the
      // exact 500 ticks are the system tests' to check, against the relay's own
      // history.
      assert.ok(virtualOpen >= 4000 && virtualOpen <= 6500, `door open for ${virtualOpen} ms of panel time`);

      assert.match(await page.locator('#serial').textContent(), /Access granted/);
      await page.waitForFunction(() => /Door locked/.test(document.getElementById('serial').textContent), null,
                                 WAIT);
      await page.screenshot({ path: path.join(shots, 'door-locked.png') });
    });

    test('the page logged no error while the simulator ran', () => {
      assert.deepEqual(errors, []);
    });
  });
}
