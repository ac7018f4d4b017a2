// Starting a panel server and headless Chromium for the browser tests.
//
// A server is keyvane-sim (kind 'sim': env KEYVANE_SIM, started with
// --panel-ui PORT --speed 1) or the stand-in of fake_panel_server.cpp (kind
// 'fake': env KEYVANE_PANEL_SERVER). Chromium is $CHROMIUM or the first
// chromium on PATH. One Chromium serves the whole process: starting one
// costs more CPU than most suites, so each suite gets a context of its own
// (its own cookies, storage and login) in the shared browser.

import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import fs from 'node:fs/promises';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

export const SCREEN = { width: 240, height: 320 };

// How long a wait for the page or the panel may take: on two loaded cores,
// with the machine slow, a page that connects in a second alone took more
// than thirty. Every wait ends as soon as its condition holds, so only a
// failure waits this long.
export const PATIENCE_MS = 60000;

// The options of every wait for a page condition (page.waitForFunction):
// it polls every 100 ms rather than at every animation frame, playwright's
// default, which makes the browser draw 60 frames a second for every page
// that waits.
export const WAIT = { polling: 100, timeout: PATIENCE_MS };

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// kind: 'sim' or 'fake'. `port`: where to serve (default a free one),
// e.g. the port of a panel that was stopped, to stand for the simulator
// started again. `extraArgs` go to keyvane-sim only (the stand-in takes
// none).
export async function startPanel({ kind, port, extraArgs = [] } = {}) {
  port ??= await freePort();
  let command;
  let args;
  if (kind === 'fake') {
    command = process.env.KEYVANE_PANEL_SERVER;
    args = ['--port', String(port)];
  } else if (kind === 'sim') {
    command = process.env.KEYVANE_SIM;
    args = ['--panel-ui', String(port), '--speed', '1', '--serial', 'none', ...extraArgs];
  } else {
    throw new Error(`startPanel needs kind 'sim' or 'fake', not ${JSON.stringify(kind)}`);
  }
  if (!command) {
    throw new Error(`set ${kind === 'sim' ? 'KEYVANE_SIM to keyvane-sim' : 'KEYVANE_PANEL_SERVER to fake_panel_server'}`);
  }
  const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (chunk) => { output += chunk; });
  child.stderr.on('data', (chunk) => { output += chunk; });
  let exited = null;
  const exit = new Promise((resolve) => child.on('exit', (code, signal) => {
    exited = { code, signal };
    resolve(exited);
  }));

  const url = `http://127.0.0.1:${port}/`;
  const deadline = Date.now() + PATIENCE_MS;
  for (;;) {
    if (exited) {
      throw new Error(`${path.basename(command)} ${args.join(' ')} ended (${JSON.stringify(exited)}):\n${output}`);
    }
    try {
      const response = await fetch(`${url}state`);
      if (response.ok) {
        break;
      }
    } catch {
      // not listening yet
    }
    if (Date.now() > deadline) {
      child.kill('SIGKILL');
      throw new Error(`${path.basename(command)} did not serve ${url} within ${PATIENCE_MS / 1000} s:\n${output}`);
    }
    await sleep(50);
  }

  return {
    url,
    port,
    kind,
    output: () => output,
    async stop() {
      if (!exited) {
        child.kill('SIGTERM');
        const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
        await exit;
        clearTimeout(timer);
      }
      return exited;
    },
  };
}

function findChromium() {
  if (process.env.CHROMIUM) {
    return process.env.CHROMIUM;
  }
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      if (existsSync(candidate)) {
        return candidate;
      }
    }
  }
  throw new Error('no chromium on PATH (apt-get install chromium, or set CHROMIUM)');
}

let shared = null;

function sharedBrowser() {
  shared ??= chromium.launch({
    executablePath: findChromium(),
    headless: true,
    // The sandbox cannot start as root; playwright adds --no-sandbox then.
    chromiumSandbox: process.getuid?.() !== 0,
    args: [
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  return shared;
}

// A fresh context of the shared browser. options: more of playwright's
// context options (httpCredentials, ...).
export async function openBrowser(options = {}) {
  const browser = await sharedBrowser();
  const context = await browser.newContext({ viewport: { width: 1120, height: 820 }, ...options });
  return {
    context,
    close: () => context.close(),
  };
}

// Ends the shared browser, once every suite of the process is done.
export async function closeBrowser() {
  if (shared) {
    const browser = await shared.catch(() => null);
    shared = null;
    await browser?.close();
  }
}

// Where a suite keeps its screenshots: `name` under $KEYVANE_ARTIFACTS.
export async function artifactsDir(name) {
  const dir = path.join(process.env.KEYVANE_ARTIFACTS || path.join(os.tmpdir(), 'keyvane-browser'), name);
  await fs.mkdir(dir, { recursive: true });
  return dir;
}

// The page position of screen pixel (x, y): the middle of its 2x2 square.
export async function pagePoint(page, x, y) {
  const box = await page.locator('#lcd').boundingBox();
  return {
    x: box.x + ((x + 0.5) * box.width) / SCREEN.width,
    y: box.y + ((y + 0.5) * box.height) / SCREEN.height,
  };
}

// A finger on screen pixel (x, y) for `holdMs`, as a user's click.
export async function tap(page, x, y, holdMs = 80) {
  const point = await pagePoint(page, x, y);
  await page.mouse.move(point.x, point.y);
  await page.mouse.down();
  await page.waitForTimeout(holdMs);
  await page.mouse.up();
}

// Opens `url` in `page`. On two loaded cores Chromium was seen to abort
// every page load in flight at once (net::ERR_ABORTED) after half a minute,
// while the servers behind them answered; a load that ends that way is
// tried again, twice at most. Any other failure is the test's.
export async function load(page, url) {
  for (let attempt = 1; ; attempt += 1) {
    try {
      return await page.goto(url, { timeout: PATIENCE_MS });
    } catch (error) {
      if (attempt >= 3 || !/net::ERR_ABORTED/.test(error.message)) {
        throw error;
      }
    }
  }
}

// Touches the middle of the screen until the keys are up. While the panel
// still shows its start-up screen a touch does nothing; once the keys are
// up the same spot is between two of them, where a touch enters nothing.
export async function showKeys(page, panel) {
  const deadline = Date.now() + PATIENCE_MS;
  for (;;) {
    await tap(page, 120, 160);
    try {
      await page.waitForFunction(() => window.keyvanePanel.keys.length > 0, null, { ...WAIT, timeout: 1500 });
      return;
    } catch (error) {
      if (Date.now() > deadline) {
        throw new Error(`no keys after touching the screen for ${PATIENCE_MS / 1000} s:\n${panel.output()}`);
      }
    }
  }
}

// Every error the page logs or throws, as text, from now on.
export function watchErrors(page) {
  const errors = [];
  page.on('console', (message) => {
    if (message.type() === 'error') {
      errors.push(`console: ${message.text()}`);
    }
  });
  page.on('pageerror', (error) => errors.push(`page: ${error.message}`));
  return errors;
}

export function panelState(page) {
  return page.evaluate(() => {
    const p = window.keyvanePanel;
    return {
      connected: p.connected, running: p.running, session: p.session, sessions: p.sessions, timeMs: p.timeMs, mac: p.mac, relay: p.relay, toneHz: p.toneHz,
      keys: p.keys, frameShown: p.frameShown, relayHistory: p.relayHistory, tones: p.tones,
      sound: p.sound,
    };
  });
}
