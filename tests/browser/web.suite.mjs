// The access code page in a real browser: Chromium logs in with the card's
// web password, reads the code, sets a new one through the form and sees
// it; the new code typed on the virtual panel opens the door; a page from
// another site cannot change the code; the card holds the new code.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs/promises';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { artifactsDir, freePort, load, openBrowser, panelState, PATIENCE_MS, showKeys, startPanel, tap, WAIT } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const scripts = path.join(here, '..', '..', 'scripts');
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const mtools = { ...process.env, MTOOLS_SKIP_CHECK: '1' };

export default function webSuite() {
  describe('the access code page (sim)', { concurrency: false }, () => {
    let dir;
    let card;
    let password;
    let webBase;
    let panel;
    let browser;
    let shots;
    let attacker;

    function mtype(name) {
      return execFileSync('mtype', ['-i', card, `::/${name}`], { env: mtools }).toString();
    }

    before(async () => {
      dir = await fs.mkdtemp(path.join(os.tmpdir(), 'keyvane-web-'));
      card = path.join(dir, 'card.img');
      execFileSync(path.join(scripts, 'make-sdcard'), [card, '2473'], { stdio: 'ignore' });
      password = mtype('admin.txt').split(/\r?\n/)[0];
      assert.match(password, /^[A-Za-z0-9]{20}$/);

      const webPort = await freePort();
      webBase = `http://127.0.0.1:${webPort}`;
      panel = await startPanel({ kind: 'sim', extraArgs: ['--sd', card, '--net', 'slirp', '--forward', `tcp:${webPort}:80`] });
      // The page answers once the panel has its address.
      const deadline = Date.now() + 2 * PATIENCE_MS;
      for (;;) {
        try {
          const logo = await fetch(`${webBase}/morvith_logo.gif`);
          if (logo.ok) {
            break;
          }
        } catch {
          // no address yet
        }
        if (Date.now() > deadline) {
          throw new Error(`the web page never answered:\n${panel.output()}`);
        }
        await sleep(250);
      }
      browser = await openBrowser({ httpCredentials: { username: 'admin', password } });
      shots = await artifactsDir('web');
    });

    after(async () => {
      await browser?.close();
      await panel?.stop();
      attacker?.close();
      if (dir) {
        await fs.rm(dir, { recursive: true, force: true });
      }
    });

    function codeOnPage(page) {
      return page.locator('p').first().textContent().then((text) => text.match(/access code is (\d{4})/)?.[1]);
    }

    test('a browser without the login gets the login answer', async () => {
      const response = await fetch(`${webBase}/`);
      assert.equal(response.status, 401);
      assert.equal(response.headers.get('www-authenticate'), 'Basic realm="Keyvane"');
      assert.doesNotMatch(await response.text(), /access code is/);
    });

    test('logged in, the page shows the code and its form sets a new one', async () => {
      const page = await browser.context.newPage();
      const response = await load(page, `${webBase}/`);
      assert.equal(response.status(), 200);
      assert.equal(await page.title(), 'Tavrin - Keypad');
      assert.equal(await codeOnPage(page), '2473');
      // The logo and the icon load: the logo as the 300 x 70 picture.
      const logo = await page.locator('img').evaluate((img) => ({ w: img.naturalWidth, h: img.naturalHeight }));
      assert.deepEqual(logo, { w: 300, h: 70 });
      await page.screenshot({ path: path.join(shots, 'web-page.png') });

      await page.locator('input[name="value"]').fill('8642');
      await Promise.all([page.waitForURL(/index\.html\?value=8642$/), page.getByRole('button', { name: 'Submit' }).click()]);
      assert.equal(await codeOnPage(page), '8642');
      await page.screenshot({ path: path.join(shots, 'web-page-changed.png') });
      await page.close();
    });

    test('the new code typed on the panel opens the door', async () => {
      const page = await browser.context.newPage();
      await load(page, panel.url);
      await page.waitForFunction(() => window.keyvanePanel.connected, null, WAIT);
      await showKeys(page, panel);
      await page.waitForTimeout(300);
      const state = await panelState(page);
      for (const label of '8642#') {
        const key = state.keys.find((k) => k.label === label);
        assert.ok(key, `no key labelled ${label}`);
        await tap(page, key.x + Math.floor(key.width / 2), key.y + Math.floor(key.height / 2));
        await page.waitForTimeout(150);
      }
      await page.waitForFunction(() => window.keyvanePanel.relay === true, null, WAIT);
      assert.equal(await page.locator('#lamp-text').textContent(), 'door open');
      await page.close();
    });

    test('a page of another site cannot change the code', async () => {
      // Served from another loopback port: a form that submits itself, as a
      // hostile page would, to a browser that is logged in to the panel.
      const attackerPort = await freePort();
      attacker = http.createServer((request, response) => {
        response.writeHead(200, { 'Content-Type': 'text/html' });
        response.end(`<html><body><form id="f" method="GET" action="${webBase}/index.html">
    <input name="value" value="1111"></form><script>document.getElementById('f').submit();</script></body></html>`);
      });
      await new Promise((resolve) => attacker.listen(attackerPort, '127.0.0.1', resolve));

      const page = await browser.context.newPage();
      await Promise.all([
        page.waitForURL(/index\.html\?value=1111$/),
        page.goto(`http://127.0.0.1:${attackerPort}/`),
      ]);
      await page.waitForLoadState('load');
      assert.equal(await codeOnPage(page), '8642', 'the page is served without the change');
      await page.close();

      const check = await fetch(`${webBase}/`, {
        headers: { Authorization: `Basic ${Buffer.from(`admin:${password}`).toString('base64')}` },
      });
      assert.match(await check.text(), /access code is 8642/);
    });

    test('the card holds the code set from the browser', async () => {
      await panel.stop();
      assert.equal(mtype('key.txt'), '8642');
    });
  });
}
