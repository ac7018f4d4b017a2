// Every browser suite, side by side in one process and one Chromium: they
// keep real time and mostly wait, and a Chromium (and node with playwright)
// costs more to start than most of them cost to run.
//
// KEYVANE_SIM names keyvane-sim, KEYVANE_PANEL_SERVER the stand-in panel;
// KEYVANE_ARTIFACTS is where the screenshots go, a folder per server.
import { after, describe } from 'node:test';

import { closeBrowser } from './harness.mjs';
import inputSuite from './input.suite.mjs';
import panelSuite from './panel.suite.mjs';
import restartSuite from './restart.suite.mjs';
import webSuite from './web.suite.mjs';

// Each suite runs its own tests one after another.
describe('browser', { concurrency: true }, () => {
  panelSuite('fake');
  inputSuite();
  restartSuite();
  panelSuite('sim');
  webSuite();
});

after(closeBrowser);
