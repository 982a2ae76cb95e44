// The pictures of the page that the README and docs/figures.md show, made
// afresh from the simulated device, so that they show the page as it is:
// the runner measures three buffer sizes with the driver's stated latencies
// (the README's own example), and headless Chromium, 1280 pixels wide,
// shoots the series' page and the page of its first run.
//
// node screenshot.mjs --bin BUILD_DIR --modules NODE_MODULES --out DIR
//
// The device is free-running and seeded, and every run records a fixed
// number of buffers, so the same build makes the same figures; the runner
// works in a temporary folder under a relative name, so no path of this
// machine shows on the page.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const CHROMIUM = '/usr/bin/chromium';
const WIDTH = 1280;

const options = {};
for (let k = 2; k + 1 < process.argv.length; k += 2) options[process.argv[k].replace(/^--/, '')] = process.argv[k + 1];
for (const name of ['bin', 'modules', 'out']) {
  if (!options[name]) {
    console.error(`missing --${name}`);
    process.exit(2);
  }
}
if (!existsSync(CHROMIUM)) {
  console.error(`no Chromium at ${CHROMIUM}: install the Debian package chromium`);
  process.exit(1);
}
const bin = resolve(options.bin);
const out = resolve(options.out);

// An interface as the README describes it: the driver keeps three buffers in
// the loop and the converters add 269.3 samples, so the round trip is
// 461.3, 653.3 and 1037.3 samples at 64, 128 and 256. Output 0 is wired to
// input 0; input 1 has nothing on it. 625 buffers a run fit no common rate
// in the one second asked for, so the rate given stands unquestioned.
const device = {
  devices: [{
    name: 'Interface Simulator', sampleRate: 48000, bufferSamples: 64, clock: 'freewheel', maxTicks: 625,
    outputs: [{format: 17}, {format: 17}],
    inputs: [{format: 17}, {format: 17}],
    routes: [{from: 0, to: 0, latency: 269.3}],
    loopBuffers: 3, noise: 3e-5, seed: 7,
  }],
};
const settings = ['64', '128', '256'];
const stated = ['288+320', '352+384', '480+512'];
const runs = 3;

function run(program, args, env, cwd) {
  const done = spawnSync(program, args, {env, cwd, encoding: 'utf8', timeout: 120000, input: ''});
  if (done.status !== 0) {
    throw new Error(`${program} ${args.join(' ')} ended with status ${done.status}` +
                    `${done.signal ? ` (${done.signal})` : ''}:\n${done.stdout}${done.stderr}`);
  }
  return done.stdout;
}

const work = mkdtempSync(join(tmpdir(), 'asioloop-screenshot-'));
let context;
try {
  writeFileSync(join(work, 'device.json'), JSON.stringify(device));
  // The choices the user makes in the settings panel, one for each run.
  writeFileSync(join(work, 'panel.txt'), settings.flatMap((s) => Array(runs).fill(s + '\n')).join(''));
  mkdirSync(join(work, 'temp'));
  const env = {...process.env, ASIOSIM_CONFIG: join(work, 'device.json'), ASIOSIM_PANEL: join(work, 'panel.txt'),
               ASIOLOOP_TEMP_DIR: join(work, 'temp')};
  delete env.ASIOSIM_TRACE;
  delete env.BROWSER;

  process.stdout.write(run(join(bin, 'asioloop-repeat'),
      ['--rate', '48000', '--runs', String(runs), '--seconds', '1', '--settings', settings.join(','),
       '--stated', stated.join(','), '--out', 'asioloop-runs'], env, work));
  run(join(bin, 'asioloop-view'),
      ['--rate', '48000', '--stated', stated[0], '--out', 'run.html', join('asioloop-runs', 'run-01', 'ASIO PCM.txt')],
      env, work);

  const require = createRequire(join(resolve(options.modules), 'noop.js'));
  const { chromium } = require('playwright-core');
  context = await chromium.launchPersistentContext(join(work, 'profile'), {
    executablePath: CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', '--hide-scrollbars', '--font-render-hinting=none'],
    viewport: {width: WIDTH, height: 1000},
    deviceScaleFactor: 1,
    locale: 'en-GB',
    timezoneId: 'UTC',
    colorScheme: 'light',
    reducedMotion: 'reduce',
  });
  const page = context.pages()[0] ?? await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));

  mkdirSync(out, {recursive: true});
  // The series' page is long: the README shows its top, as a window of
  // 1280 by 1600 pixels opens on it; the run's page is shown whole.
  for (const [from, to, whole] of [[join(work, 'asioloop-runs', 'index.html'), 'series-page.png', false],
                                   [join(work, 'run.html'), 'run-page.png', true]]) {
    await page.goto(pathToFileURL(from).href, {waitUntil: 'load'});
    // The page draws its plots as its last script runs; two frames later
    // they are on the screen.
    await page.waitForFunction(() => document.querySelectorAll('[data-drawn="true"]').length > 0, null,
                               {timeout: 30000});
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    if (errors.length) throw new Error(`the page ${from} reported: ${errors.join(' | ')}`);
    const clip = whole ? undefined : {x: 0, y: 0, width: WIDTH, height: 1600};
    await page.screenshot({path: join(out, to), fullPage: true, clip, animations: 'disabled', caret: 'hide'});
    console.log(`wrote ${join(out, to)}`);
  }
} finally {
  if (context) await context.close();
  rmSync(work, {recursive: true, force: true});
}
