// How the mouse on the page becomes touches, checked against the stand-in
// panel, which logs every touch it receives ("touch X,Y", "release").
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { load, openBrowser, pagePoint, startPanel, WAIT, watchErrors } from './harness.mjs';

export default function inputSuite() {
  describe('mouse to touches (fake)', { concurrency: false }, () => {
    let panel;
    let browser;
    let page;
    let errors;

    before(async () => {
      panel = await startPanel({ kind: 'fake' });
      browser = await openBrowser();
      page = await browser.context.newPage();
      errors = watchErrors(page);
      await load(page, panel.url);
      await page.waitForFunction(() => window.keyvanePanel.connected, null, WAIT);
    });

    after(async () => {
      await browser?.close();
      await panel?.stop();
    });

    // The lines of the serial log after the first `from` of them.
    async function serialLines(from) {
      const lines = await page.locator('#serial > div').evaluateAll((rows) => rows.map((row) => row.lastChild.textContent));
      return lines.slice(from);
    }

    async function waitForLine(text, from) {
      await page.waitForFunction(([wanted, skip]) => {
        const rows = [...document.querySelectorAll('#serial > div')].slice(skip);
        return rows.some((row) => row.lastChild.textContent === wanted);
      }, [text, from], WAIT);
    }

    test('page pixels map to screen pixels at half scale, the corners included', async () => {
      const cases = [
        [0, 0],
        [239, 319],
        [50, 20],
        [121, 7],
      ];
      for (const [x, y] of cases) {
        const start = (await serialLines(0)).length;
        const point = await pagePoint(page, x, y);
        await page.mouse.click(point.x, point.y);
        await waitForLine('release', start);
        assert.deepEqual(await serialLines(start), [`touch ${x},${y}`, 'release']);
      }
    });

    test('a drag follows the finger and stays on the screen edge outside it', async () => {
      const start = (await serialLines(0)).length;
      const box = await page.locator('#lcd').boundingBox();
      const from = await pagePoint(page, 10, 300);
      await page.mouse.move(from.x, from.y);
      // The page sends only the newest of the moves made while a request is
      // on its way, so the finger rests until each position has arrived.
      await page.mouse.down();
      await waitForLine('touch 10,300', start);
      await page.mouse.move(box.x + 40.5, box.y + 600.5);      // screen (20, 300)
      await waitForLine('touch 20,300', start);
      await page.mouse.move(box.x - 30, box.y + box.height + 50);  // off the bottom-left corner
      await page.waitForTimeout(100);
      await page.mouse.up();
      await waitForLine('release', start);
      assert.deepEqual(await serialLines(start), ['touch 10,300', 'touch 20,300', 'touch 0,319', 'release']);
    });

    test('a quick click still reaches the panel as a press and a release', async () => {
      const start = (await serialLines(0)).length;
      const point = await pagePoint(page, 200, 100);
      // Down and up in one go, as fast as the browser sends them.
      await page.mouse.move(point.x, point.y);
      await Promise.all([page.mouse.down(), page.mouse.up()]);
      await waitForLine('release', start);
      assert.deepEqual(await serialLines(start), ['touch 200,100', 'release']);
      // Held long enough for the touch driver's debounce to see it.
      const stamps = await page.locator('#serial > div > .t').evaluateAll((spans) => spans.map((s) => Number(s.textContent)));
      const held = (stamps.at(-1) - stamps.at(-2)) * 1000;
      assert.ok(held >= 59, `the press lasted ${held} ms of panel time`);
    });

    test('the page logged no error while it was used', () => {
      assert.deepEqual(errors, []);
    });
  });
}
