// Starting a panel server and headless Chromium for the browser tests.
//
// The server is keyvane-sim (env KEYVANE_SIM, started with --panel-ui PORT
// --speed 1) or the stand-in of fake_panel_server.cpp (env
// KEYVANE_PANEL_SERVER). Chromium is $CHROMIUM or the first chromium on PATH.
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import fs from 'node:fs/promises';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

export const SCREEN = { width: 240, height: 320 };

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

// `port`: where to serve (default a free one), e.g. the port of a panel
// that was stopped, to stand for the simulator started again. `extraArgs`
// go to keyvane-sim only (the stand-in takes none).
export async function startPanel({ port, extraArgs = [] } = {}) {
  port ??= await freePort();
  let command;
  let args;
  let kind;
  if (process.env.KEYVANE_PANEL_SERVER) {
    kind = 'fake';
    command = process.env.KEYVANE_PANEL_SERVER;
    args = ['--port', String(port)];
  } else if (process.env.KEYVANE_SIM) {
    kind = 'sim';
    command = process.env.KEYVANE_SIM;
    args = ['--panel-ui', String(port), '--speed', '1', '--serial', 'none', ...extraArgs];
  } else {
    throw new Error('set KEYVANE_SIM to keyvane-sim, or KEYVANE_PANEL_SERVER to fake_panel_server');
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
  const deadline = Date.now() + 15000;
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
      throw new Error(`${path.basename(command)} did not serve ${url} within 15 s:\n${output}`);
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

// options: more of playwright's context options (httpCredentials, ...).
export async function openBrowser(options = {}) {
  const userDataDir = await fs.mkdtemp(path.join(os.tmpdir(), 'keyvane-chromium-'));
  const context = await chromium.launchPersistentContext(userDataDir, {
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
    viewport: { width: 1120, height: 820 },
    ...options,
  });
  return {
    context,
    async close() {
      await context.close();
      await fs.rm(userDataDir, { recursive: true, force: true });
    },
  };
}

export async function artifactsDir() {
  const dir = process.env.KEYVANE_ARTIFACTS || path.join(os.tmpdir(), 'keyvane-browser');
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
