// End to end in a real browser: asioloop records the simulated device, the
// viewer turns its report into a page, and headless Chromium opens the page
// offline. Each channel's plot must be drawn with its peak marked, its
// latency and verdict must show, its gain and delays against frequency must
// be drawn (the runs over each other when there are several), and the page
// must request nothing but itself. Each page opens on the answer, whose
// button copies it and the table as plain text. Pages of eight inputs, one
// run and several, must fit a window 1280 pixels wide, their tables
// scrolling in their own boxes, with each input's noise floor, hum and
// verdict in sight without scrolling. The runner's page of a series across buffer sizes must
// plot the round trip at each with the loop's fitted line through them.
// Full-page screenshots are kept as artifacts.
//
// node browser_test.mjs --asioloop EXE --view EXE --repeat EXE --modules NODE_MODULES --artifacts DIR
// Exits 0 on success, 1 on failure, 77 when it cannot run here (no Chromium).
import { spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdtempSync, rmSync, writeFileSync, mkdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const CHROMIUM = '/usr/bin/chromium';
const SKIP = 77;

const options = {};
for (let k = 2; k + 1 < process.argv.length; k += 2) options[process.argv[k].replace(/^--/, '')] = process.argv[k + 1];
for (const name of ['asioloop', 'view', 'repeat', 'modules', 'artifacts']) {
  if (!options[name]) {
    console.error(`missing --${name}`);
    process.exit(1);
  }
}
if (!existsSync(CHROMIUM)) {
  console.log(`SKIP: no Chromium at ${CHROMIUM} (Debian package chromium), so the page cannot be opened`);
  process.exit(SKIP);
}

const failures = [];
let passed = 0;
function check(condition, what) {
  console.log(`${condition ? 'ok  ' : 'FAIL'} ${what}`);
  if (condition) ++passed;
  else failures.push(what);
}

// Three inputs with a signal: two straight loopbacks and one inverted,
// attenuated, late and resting off zero; a fourth with noise alone; and a
// fifth through a linear-phase converter filter (101 taps, a Kaiser-windowed
// sinc cut off at 0.40 of the rate) whose stop band lies at the top of the
// grid, far under the noise.
const kOffset = 0.05;
function besselI0(x) {
  let sum = 1, term = 1;
  for (let k = 1; k < 50; ++k) { term *= (x / (2 * k)) ** 2; sum += term; }
  return sum;
}
const converter = Array.from({length: 101}, (_, k) => {
  const t = k - 50, x = 2 * 0.40 * t;
  const sinc = t === 0 ? 1 : Math.sin(Math.PI * x) / (Math.PI * x);
  return 0.8 * sinc * besselI0(8 * Math.sqrt(1 - (t / 50) ** 2)) / besselI0(8);
});
const device = {
  devices: [{
    name: 'View', clock: 'freewheel', bufferSamples: 256, maxTicks: 40, noise: 0.0005,
    outputs: [{format: 16}, {format: 16}],
    inputs: [{}, {}, {dcOffset: kOffset}, {}, {}],
    routes: [
      {from: 0, to: 0, latency: 120},
      {from: 1, to: 1, latency: 549},
      {from: 0, to: 2, latency: 2000, gain: -0.8},
      {from: 1, to: 4, latency: 3000, filter: converter},
    ],
  }],
};
const expected = [
  {latency: 120, gain: 1, verdict: 'ok'},
  {latency: 549, gain: 1, verdict: 'ok'},
  {latency: 2000, gain: 0.8, verdict: 'inverted'},
];

// Pixels of the canvas in the element of this id: how many are drawn at
// all, and how many are near the given colour (by default the peak
// marker's red).
function canvasPixels([id, colour = [214, 39, 40]]) {
  const canvas = document.querySelector(`#${id} canvas`);
  if (!canvas) return {drawn: 0, coloured: 0};
  const image = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  let drawn = 0, coloured = 0;
  for (let i = 0; i < image.length; i += 4) {
    if (image[i + 3] > 0) ++drawn;
    if (image[i + 3] > 200 && [0, 1, 2].every((c) => Math.abs(image[i + c] - colour[c]) < 40)) ++coloured;
  }
  return {drawn, coloured};
}

// The page's first line colours: input K's with one run, run R's with several.
const lineColours = [[31, 119, 180], [44, 160, 44], [148, 103, 189]];

// An input's gain and delay plots: their lines drawn in the colour given,
// and these lines in the delay plot's legend.
async function checkResponsePlots(page, k, colour, labels) {
  for (const id of [`gain-${k}`, `delay-${k}`]) {
    const pixels = await page.evaluate(canvasPixels, [id, colour]);
    check(pixels.coloured > 300, `input ${k}: ${id} drawn (${pixels.coloured} pixels of its line)`);
  }
  const legend = await page.textContent(`#delay-${k} .u-legend`);
  check(labels.every((label) => legend.includes(label)), `input ${k}: delay plot has ${labels.join(', ')}`);
}

// Eight inputs, 24-bit, two with mains hum well over the noise and one with
// noise alone: the widest figures the page shows, in the most columns.
function eightInputs(seed) {
  const hum = {hz: 50, amplitude: 0.002, harmonics: [0.5, 0.25]};
  return {
    devices: [{
      name: 'Eight', clock: 'freewheel', bufferSamples: 256, maxTicks: 40, noise: 0.0005, seed,
      outputs: [{format: 17}, {format: 17}],
      inputs: Array.from({length: 8}, (_, k) => (k === 2 || k === 5 ? {format: 17, hum} : {format: 17})),
      routes: [0, 1, 2, 3, 4, 5, 7].map((to) =>
        ({from: to % 2, to, latency: 300 + 250 * to, gain: to === 4 ? -0.5 : 1})),
    }],
  };
}

// Whether the page fits its window: the page itself does not scroll
// sideways (its width against the window's less any scroll bar), no plot
// reaches past the window's right edge, and each table's last column and
// its hum column, heading and rows, can be brought into view, where they
// are or by scrolling the box that holds the table to its end, a box that
// lies within the window.
function fitsWindow() {
  const width = document.documentElement.clientWidth;
  const within = (rect, box) => rect.left >= box.left - 1 && rect.right <= box.right + 1;
  const view = {left: 0, right: width};
  const unreached = [];
  for (const table of document.querySelectorAll('table')) {
    const rows = [table.rows[0], ...table.querySelectorAll('tr[id]')];
    const cells = rows.flatMap((row) => [...row.cells].filter((cell, c) =>
      c === row.cells.length - 1 || cell.textContent === 'Mains hum' || cell.classList.contains('hum-figures')));
    let box = table.parentElement;
    while (box && !['auto', 'scroll'].includes(getComputedStyle(box).overflowX)) box = box.parentElement;
    for (const cell of cells) {
      if (within(cell.getBoundingClientRect(), view)) continue;
      if (box && box.scrollWidth > box.clientWidth && within(box.getBoundingClientRect(), view)) {
        const left = box.scrollLeft;
        box.scrollLeft = box.scrollWidth;
        const shown = within(cell.getBoundingClientRect(), box.getBoundingClientRect());
        box.scrollLeft = left;
        if (shown) continue;
      }
      unreached.push(`${table.id}: ${cell.textContent.trim().slice(0, 30)}`);
    }
  }
  const plotsPast = [...document.querySelectorAll('.uplot')]
    .filter((plot) => plot.getBoundingClientRect().right > width + 1);
  return {scrollWidth: document.documentElement.scrollWidth, width, unreached, plotsPast: plotsPast.length};
}

// The figures a user reads first, in the figures' table: whether each
// input's noise floor, hum and verdict, heading and rows, lie within the
// window as the page opens, without scrolling its box.
function firstFiguresInSight() {
  const width = document.documentElement.clientWidth;
  const table = document.getElementById('summary');
  const headings = [...table.rows[0].cells].filter((cell) =>
    ['Noise floor (dBFS)', 'Mains hum', 'Verdict'].includes(cell.textContent));
  const cells = [...headings, ...table.querySelectorAll('tr[id] .noise-dbfs, tr[id] .hum-figures, tr[id] .verdict')];
  const past = cells.filter((cell) => cell.getBoundingClientRect().right > width + 1);
  return {cells: cells.length, past: past.map((cell) => cell.textContent.trim().slice(0, 30))};
}

// The answer as the page shows it: where it stands against the first table,
// its lines, and what its button copied, read back from the clipboard.
async function answerOf(page) {
  const shown = await page.evaluate(() => {
    const answer = document.getElementById('answer');
    const table = document.querySelector('table');
    return {
      first: !!answer && !!table && !!(answer.compareDocumentPosition(table) & Node.DOCUMENT_POSITION_FOLLOWING),
      lines: answer ? [...answer.querySelectorAll('li')].map((li) => li.textContent.replace(/^\u26a0 /, '')) : [],
      share: document.getElementById('share-text')?.value ?? '',
    };
  });
  await page.click('#copy-answer');
  await page.waitForFunction(() => document.getElementById('copy-status').textContent !== '', null, {timeout: 10000});
  shown.status = await page.textContent('#copy-status');
  shown.copied = await page.evaluate(() => navigator.clipboard.readText());
  return shown;
}

// How a child that did not exit ended: its signal, or the minute it had.
function ended(child) {
  if (child.error?.code === 'ETIMEDOUT') return ', killed after waiting 60 s for it to end';
  return child.signal ? `, ended by ${child.signal}` : '';
}

// Waits for the page's script to have drawn `count` plots, for 30 s at most;
// a page that does not says how many it drew and what the browser reported.
async function waitForPlots(page, count, what, errors) {
  try {
    await page.waitForFunction((n) => document.querySelectorAll('[data-drawn="true"]').length === n, count,
                               {timeout: 30000});
  } catch (error) {
    const drawn = await page.evaluate(() => document.querySelectorAll('[data-drawn="true"]').length);
    throw new Error(`waited 30 s for ${count} plots on ${what}; ${drawn} were drawn; ` +
                    `errors: ${errors.join(' | ') || 'none'} (${error.message.split('\n')[0]})`);
  }
}

const work = mkdtempSync(join(tmpdir(), 'asioloop-view-browser-'));
let context;
try {
  const config = join(work, 'device.json');
  writeFileSync(config, JSON.stringify(device));
  const env = {...process.env, ASIOSIM_CONFIG: config, ASIOLOOP_TEMP_DIR: work};

  const recording = spawnSync(options.asioloop, [], {env, input: '1\n', encoding: 'utf8', timeout: 60000});
  check(recording.status === 0, `asioloop ran (status ${recording.status}${ended(recording)})`);
  const viewing = spawnSync(options.view, [], {env, encoding: 'utf8', timeout: 60000});
  check(viewing.status === 0, `asioloop-view ran (status ${viewing.status}${ended(viewing)}) ${viewing.stderr.trim()}`);
  const pagePath = join(work, 'ASIO PCM.html');
  if (!existsSync(pagePath)) throw new Error('no page was written');
  const summary = JSON.parse(readFileSync(join(work, 'ASIO PCM.json'), 'utf8'));
  check(summary.runs[0].channels.slice(0, 3).map((c) => c.latencySamples).join() ===
        expected.map((c) => c.latency).join(), 'the summary has the simulated latencies');
  const open = summary.runs[0].channels[3];
  check(open.verdict === 'weak' && open.latencySamples === null && open.subsample === null && open.response === null,
        `the input with noise alone has no figures (${open.verdict}, ${open.latencySamples})`);
  // A whole-sample route delays every frequency alike, so the delay at 1 kHz
  // is its latency; the inverted route is 0.8 of full scale. The response's
  // values are given to a thousandth.
  summary.runs[0].channels.slice(0, 3).forEach((c, k) => {
    const r = c.response;
    const at1k = r.hz.findIndex((hz) => Math.abs(hz - 1000) < 1e-9);
    check(Math.abs(c.delay1k - expected[k].latency) < 0.1 && Math.abs(r.phaseDelay[at1k] - c.delay1k) <= 0.0005 &&
          Math.abs(r.gainDb[at1k] - 20 * Math.log10(expected[k].gain)) < 0.1 &&
          [r.gainDb, r.phaseDelay, r.groupDelay].every((values) => values.length === r.hz.length),
          `input ${k}: delay1k ${c.delay1k}, gain ${r.gainDb[at1k]} dB at 1 kHz over ${r.hz.length} frequencies`);
  });

  const require = createRequire(join(options.modules, 'noop.js'));
  const { chromium } = require('playwright-core');
  const profile = join(work, 'profile');
  context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
    viewport: {width: 1280, height: 900},
  });
  await context.grantPermissions(['clipboard-read', 'clipboard-write']);

  const pageUrl = pathToFileURL(pagePath).href;
  const requests = [];
  const errors = [];
  context.on('request', (request) => requests.push(request.url()));
  const page = context.pages()[0] ?? await context.newPage();
  page.on('pageerror', (error) => errors.push(String(error)));
  page.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });

  await page.goto(pageUrl, {waitUntil: 'load'});
  // The plots are drawn by the page's last script: around each peak, gain and
  // delay for each input, and the whole run; wait for all of them.
  await waitForPlots(page, 3 * (expected.length + 1) + 1, 'the page of one run', errors);

  for (let k = 0; k < expected.length; ++k) {
    // Pixels of the plot's canvas: some drawn, and some in the peak marker's red.
    const pixels = await page.evaluate(({id, colour}) => {
      const canvas = document.querySelector(`#${id} canvas`);
      if (!canvas) return {drawn: 0, red: 0};
      const image = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      let drawn = 0, red = 0;
      // The peak's line, drawn in half-transparent red behind the data, is
      // the column with the most of it; the input's own colour must show in
      // that column, over the line.
      const markerInColumn = new Array(canvas.width).fill(0);
      const seriesInColumn = new Array(canvas.width).fill(0);
      const [sr, sg, sb] = [1, 3, 5].map((at) => parseInt(colour.slice(at, at + 2), 16));
      for (let i = 0; i < image.length; i += 4) {
        const [r, g, b, a] = [image[i], image[i + 1], image[i + 2], image[i + 3]];
        const column = (i / 4) % canvas.width;
        if (a > 0) ++drawn;
        if (r > 180 && g < 80 && b < 80 && a > 200) ++red;
        if (r > 180 && g < 80 && b < 80 && a > 60 && a < 160) ++markerInColumn[column];
        if (Math.abs(r - sr) + Math.abs(g - sg) + Math.abs(b - sb) < 60 && a > 200) ++seriesInColumn[column];
      }
      const marker = markerInColumn.indexOf(Math.max(...markerInColumn));
      return {drawn, red, seriesOnMarker: seriesInColumn[marker], marker, markerPixels: markerInColumn[marker]};
    }, {id: `plot-${k}`, colour: ['#1f77b4', '#2ca02c', '#9467bd'][k]});
    check(pixels.drawn > 1000 && pixels.red > 20, `input ${k}: plot drawn (${pixels.drawn} pixels, ${pixels.red} of the peak marker)`);
    check(pixels.seriesOnMarker >= 3,
          `input ${k}: the data shows where the peak is marked (${pixels.seriesOnMarker} pixels of its colour in column ` +
          `${pixels.marker} of the marker's ${pixels.markerPixels})`);

    // The plot opens on the response; a double-click shows every sample kept.
    const channel = summary.runs[0].channels[k];
    const first = Math.max(0, channel.position - 1024), last = Math.min(summary.runs[0].rows - 1, channel.position + 1024);
    const opened = await page.getAttribute(`#plot-${k}`, 'data-view');
    check(opened === `${Math.max(first, Math.floor(channel.onset) - 16)} ${channel.position + 48}`,
          `input ${k}: opens on samples ${opened} (onset ${channel.onset}, peak ${channel.position})`);
    await page.dblclick(`#plot-${k} .u-over`);
    const whole = await page.getAttribute(`#plot-${k}`, 'data-view');
    check(whole === `${first} ${last}`, `input ${k}: zoomed out to samples ${whole}`);

    const latency = (await page.textContent(`#row-${k} .latency-samples`)).trim();
    const verdict = (await page.textContent(`#row-${k} .verdict`)).trim();
    const heading = await page.textContent(`#channel-${k} h2`);
    check(latency === String(expected[k].latency), `input ${k}: latency ${latency} shown`);
    check(verdict === expected[k].verdict, `input ${k}: verdict ${verdict} shown`);
    check(heading.includes(`${expected[k].latency}.00 ± 0.01 samples`) && heading.includes(expected[k].verdict),
          `input ${k}: heading "${heading.trim()}"`);
    const delay1k = (await page.textContent(`#row-${k} .delay1k`)).trim();
    check(Math.abs(parseFloat(delay1k) - expected[k].latency) < 0.1 && delay1k.endsWith(' ms)'),
          `input ${k}: delay at 1 kHz "${delay1k}" shown`);
    await checkResponsePlots(page, k, lineColours[k], [`input ${k} phase delay`, `input ${k} group delay`]);
  }
  // Through the converter the stop band has no figures, and the delay
  // axis spans the delays shown: the filter's 50 samples of delay, flat.
  const filtered = summary.runs[0].channels[4].response;
  const shown = filtered.phaseDelay.filter((value) => value !== null);
  check(filtered.gainDb[filtered.gainDb.length - 1] === null && shown.length > 100 &&
        Math.max(...shown) - Math.min(...shown) < 0.1,
        `input 4: the stop band is left out (${filtered.hz.length - shown.length} of ${filtered.hz.length} ` +
        `frequencies), delays ${Math.min(...shown)} to ${Math.max(...shown)}`);
  const [low, high] = (await page.getAttribute('#delay-4', 'data-values')).split(' ').map(Number);
  check(low <= Math.min(...shown) && high >= Math.max(...shown) && high - low <= 1.2,
        `input 4: the delay axis spans ${low} to ${high}`);
  const title = await page.textContent('#title');
  check(expected.every((c, k) => title.includes(`input ${k}: ${c.latency}.00 ± 0.01 samples`)) && !title.includes('input 3'),
        `title "${title.trim()}"`);
  // The input with noise alone: no plot, a line saying what to check.
  check(await page.$('#plot-3') === null && await page.$('#gain-3') === null,
        'input 3 (noise alone) has no plot');
  const noSignal = (await page.textContent('#no-signal-3')).trim();
  check(noSignal.startsWith('Nothing arrived above the noise on input 3 (weak)') && noSignal.includes('cable'),
        `input 3 says "${noSignal}"`);
  // The onset's diamond stands at half the height above the resting level,
  // which the offset puts at kOffset of full scale, under the peak.
  const resting = kOffset * 32768, inverted = summary.runs[0].channels[2];
  const peakValue = -inverted.peak;
  const diamond = Number(await page.getAttribute('#plot-2', 'data-onset-value'));
  check(Math.abs(diamond - (resting + (peakValue - resting) / 2)) < 20,
        `input 2: the onset's mark at ${diamond}, half way from the rest ${resting} to the peak ${peakValue}`);

  // The answer opens the page: at the rate assumed, in samples alone; the
  // input with noise alone in one line with what to check. Its button
  // copies the answer's lines and the inputs' table.
  const answer = await answerOf(page);
  check(answer.first, 'the answer comes before any table');
  check(expected.every((c, k) => answer.lines.some((line) =>
          line.startsWith(`Input ${k}: round trip ${c.latency}.00 ± 0.01 samples`) && !line.includes(' ms'))),
        `the answer gives each round trip in samples (${answer.lines.join(' | ')})`);
  check(answer.lines.some((line) => line.startsWith('Inputs 2 and 4: inverted') || line.startsWith('Input 2: inverted')) &&
        answer.lines.some((line) => line.startsWith('Input 3: weak: nothing came back above the noise')),
        'the answer says what is wrong and what to do');
  check(answer.copied === answer.share && answer.copied.startsWith(answer.lines[0]) &&
        answer.copied.includes('\n| Input | Runs with a signal | Round trip |'),
        `the button copied the answer and the table (${answer.status}): ${JSON.stringify(answer.copied.slice(0, 120))}`);

  const outside = requests.filter((url) => url !== pageUrl);
  check(requests.includes(pageUrl) && outside.length === 0,
        `no request outside the page (${outside.length ? outside.join(', ') : 'none'})`);
  check(errors.length === 0, `no script errors (${errors.join('; ') || 'none'})`);

  mkdirSync(options.artifacts, {recursive: true});
  const shot = join(options.artifacts, 'view-screenshot.png');
  await page.screenshot({path: shot, fullPage: true});
  console.log(`screenshot: ${shot}`);

  // The same report twice, as a series of two runs: one plot per input with
  // both runs over each other, and each input's spread.
  copyFileSync(join(work, 'ASIO PCM.txt'), join(work, 'second.txt'));
  const runsPage = join(work, 'runs.html');
  const series = spawnSync(options.view, ['--out', runsPage, join(work, 'ASIO PCM.txt'), join(work, 'second.txt')],
                           {env, encoding: 'utf8', timeout: 60000});
  check(series.status === 0,
        `asioloop-view ran on two reports (status ${series.status}${ended(series)}) ${series.stderr.trim()}`);
  await page.goto(pathToFileURL(runsPage).href, {waitUntil: 'load'});
  await waitForPlots(page, 3 * (expected.length + 1), 'the page of two runs', errors);
  for (let k = 0; k < expected.length; ++k) {
    const spread = (await page.textContent(`#spread-${k}`)).trim();
    check(spread.includes('2 of 2 runs') && spread.includes(`${expected[k].verdict} 2`), `input ${k}: spread "${spread}"`);
    // Opens on the response around the runs' median peak, over the short
    // window each run keeps.
    const channel = summary.runs[0].channels[k];
    const opened = await page.getAttribute(`#plot-${k}`, 'data-view');
    check(opened === `${Math.floor(channel.onset) - 16} ${channel.position + 48}`, `input ${k}: runs open on ${opened}`);
    await page.dblclick(`#plot-${k} .u-over`);
    const whole = await page.getAttribute(`#plot-${k}`, 'data-view');
    check(whole === `${channel.position - 64} ${channel.position + 64}`, `input ${k}: runs zoomed out to ${whole}`);
    // Runs that measure alike: the legend gives each run's value at the cursor.
    const box = await page.locator(`#plot-${k} .u-over`).boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    const values = await page.$$eval(`#plot-${k} .u-legend .u-series`, (rows) =>
      rows.map((row) => [row.querySelector('.u-label')?.textContent, row.querySelector('.u-value')?.textContent]));
    const runValues = values.filter(([label]) => /^run \d/.test(label ?? ''));
    check(runValues.length === 2 && runValues.every(([, value]) => /^-?\d/.test((value ?? '').trim())),
          `input ${k}: the legend gives each run's value at the cursor (${JSON.stringify(runValues)})`);
    // The second run lies exactly on the first: the legend and a line say so.
    const hidden = (await page.textContent(`#channel-${k} .hidden-runs`)) ?? '';
    check(runValues[1][0].includes('under run 1') && hidden.includes('run 2 is the same as run 1'),
          `input ${k}: the runs that coincide are named (${runValues[1][0]}; ${hidden.trim()})`);
    // The two runs are the same report, so the second's lines cover the first's.
    await checkResponsePlots(page, k, lineColours[1], ['run 1 phase delay', 'run 2 phase delay', 'run 2 group delay']);
  }
  check(errors.length === 0, `no script errors on the runs page (${errors.join('; ') || 'none'})`);
  const runsShot = join(options.artifacts, 'runs-screenshot.png');
  await page.screenshot({path: runsShot, fullPage: true});
  console.log(`screenshot: ${runsShot}`);

  // Eight inputs at 1280 pixels, one run and three (three recordings, the
  // device's noise seeded apart), the reports deep in long-named folders:
  // the page fits the window and every table's last columns can be reached.
  const deep = join(work, 'a folder with a long name for the reports of the loopback', 'and one more level of it');
  const eightReports = [];
  for (let r = 0; r < 3; ++r) {
    const folder = join(deep, `recording number ${r + 1} of the eight-input interface at 48 kHz`);
    mkdirSync(folder, {recursive: true});
    const eightConfig = join(folder, 'device.json');
    writeFileSync(eightConfig, JSON.stringify(eightInputs(r + 1)));
    const made = spawnSync(options.asioloop, [], {env: {...env, ASIOSIM_CONFIG: eightConfig, ASIOLOOP_TEMP_DIR: folder},
                                                  input: '1\n', encoding: 'utf8', timeout: 60000});
    check(made.status === 0, `asioloop ran with eight inputs, run ${r + 1} (status ${made.status}${ended(made)})`);
    eightReports.push(join(folder, 'ASIO PCM.txt'));
  }
  for (const [what, reports, plotCount] of [['one run of eight inputs', eightReports.slice(0, 1), 3 * 7 + 1],
                                            ['three runs of eight inputs', eightReports, 3 * 7]]) {
    const out = join(work, `${what.replace(/\W/g, '')}.html`);
    const made = spawnSync(options.view, ['--out', out, ...reports], {env, encoding: 'utf8', timeout: 60000});
    check(made.status === 0,
          `asioloop-view ran on ${what} (status ${made.status}${ended(made)}) ${made.stderr.trim()}`);
    await page.goto(pathToFileURL(out).href, {waitUntil: 'load'});
    await waitForPlots(page, plotCount, `the page of ${what}`, errors);
    const fit = await page.evaluate(fitsWindow);
    check(fit.scrollWidth <= fit.width,
          `${what}: the page does not scroll sideways (${fit.scrollWidth} wide in ${fit.width})`);
    check(fit.unreached.length === 0 && fit.plotsPast === 0,
          `${what}: every table's last columns can be reached (${fit.unreached.join('; ') || 'all'}), ` +
          `${fit.plotsPast} plots past the window`);
    check((await page.textContent('#summary')).includes('50.0 Hz'), `${what}: the hum is in the table`);
    const sight = await page.evaluate(firstFiguresInSight);
    check(sight.cells > 3 * 8 && sight.past.length === 0,
          `${what}: the noise floor, hum and verdict of ${sight.cells} cells in sight (${sight.past.join('; ') || 'all'})`);
    const eightAnswer = await answerOf(page);
    check(eightAnswer.first && eightAnswer.lines.some((line) => /^Inputs? 2 and 5: mains hum/.test(line)) &&
          eightAnswer.lines.filter((line) => line.includes('mains hum')).length === 1,
          `${what}: the answer names the hum once (${eightAnswer.lines.join(' | ')})`);
    await page.screenshot({path: join(options.artifacts, `${what.replace(/\W/g, '-')}.png`), fullPage: true});
  }
  check(errors.length === 0, `no script errors on the eight-input pages (${errors.join('; ') || 'none'})`);

  // A series across three buffer sizes, 256 given twice, the driver
  // keeping two buffers in the loop on top of 87 samples: eight points on
  // the settings' plot (two at 256), a line through each input's, the fit's
  // sentence, and each setting's runs around the peak in a plot of its own.
  const across = join(work, 'across');
  mkdirSync(across);
  const loopConfig = join(across, 'device.json');
  writeFileSync(loopConfig, JSON.stringify({devices: [{
    name: 'Across', clock: 'freewheel', bufferSamples: 64, maxTicks: 200, noise: 0.0005, loopBuffers: 2,
    outputs: [{}, {}], inputs: [{}, {}],
    routes: [{from: 0, to: 0, latency: 87}, {from: 1, to: 1, latency: 87, gain: 0.5}],
  }]}));
  const panel = join(across, 'panel.txt');
  writeFileSync(panel, '64\n128\n256\n256\n');
  const runner = spawnSync(options.repeat, ['--runs', '1', '--settings', '64,128,256,256', '--stated',
                                            '300,500,900,900',
                                            '--out', join(across, 'runs')],
                           {env: {...env, ASIOSIM_CONFIG: loopConfig, ASIOSIM_PANEL: panel}, encoding: 'utf8',
                            timeout: 120000});
  check(runner.status === 0, `asioloop-repeat ran across settings (status ${runner.status}${ended(runner)}) ` +
        runner.stderr.trim());
  await page.goto(pathToFileURL(join(across, 'runs', 'index.html')).href, {waitUntil: 'load'});
  await waitForPlots(page, 4 * 2 + 2 * 2 + 1, 'the page across settings', errors);
  check(await page.getAttribute('#settings-plot', 'data-points') === '8',
        `the settings' plot shows eight points (${await page.getAttribute('#settings-plot', 'data-points')})`);
  for (let s = 0; s < 4; ++s) {
    for (let k = 0; k < 2; ++k) {
      // One run a setting: the plot opens around that run's peak.
      const view = ((await page.getAttribute(`#plot-${s}-${k}`, 'data-view')) ?? '').split(' ').map(Number);
      const peak = 87 + 2 * [64, 128, 256, 256][s];
      check(view.length === 2 && view[0] < peak && peak < view[1],
            `setting ${s}, input ${k}: its plot opens around ${peak} (${view.join(' to ')})`);
    }
  }
  const fitLabels = await page.$$eval('#settings-plot .u-legend .u-series .u-label', (labels) =>
    labels.map((label) => label.textContent).filter((text) => text.startsWith('fit')));
  check(fitLabels.length === 2, `a fitted line for each input (${fitLabels.join('; ')})`);
  const fitSentence = (await page.textContent('#fit-48000-0')) ?? '';
  check(fitSentence.includes('keeps 2.00') && fitSentence.includes('adds 87.00'), `the fit says "${fitSentence.trim()}"`);
  // The answer: each input's round trip at every size, and, stated as the
  // driver's panel might, the offset that must change with the buffer
  // size; the copy holds it with the settings' table. The table's offset
  // is a column of its own, its sentence under the table.
  const acrossAnswer = await answerOf(page);
  const changes = 'Inputs 0 and 1: the recording offset must change when the buffer size changes: +85 samples at a ' +
                  'buffer of 64, +157 samples at a buffer of 128, +301 samples at a buffer of 256.';
  check(acrossAnswer.first && acrossAnswer.lines.includes(changes), `the answer across settings: ${acrossAnswer.lines.join(' | ')}`);
  check(acrossAnswer.copied.includes(changes) &&
        acrossAnswer.copied.includes('\n| Rate | Buffer | Runs | Input | Round trip | Round trip (ms) | Stated | ' +
                                     'Unreported | Offset | Start to start |\n') &&
        acrossAnswer.copied.includes('| 48000 Hz | 64 samples | 1 of 1 | 0 | 215.00 ± 0.01 samples | 4.479 ms | ' +
                                     '300.00 samples | 85.00 ± 0.01 samples early | +85 samples | – |'),
        `the copy across settings: ${JSON.stringify(acrossAnswer.copied)}`);
  const offsetCells = await page.$$eval('#settings td.offset', (cells) => cells.map((cell) => cell.textContent));
  const sentence = (await page.textContent('#stated-0-0')) ?? '';
  check(offsetCells.length === 8 && offsetCells[0] === '+85 samples' && sentence.includes('set a recording offset of +85'),
        `the offset in its column (${offsetCells.join(', ')}) and its sentence under the table ("${sentence.trim()}")`);
  const acrossFit = await page.evaluate(fitsWindow);
  check(acrossFit.scrollWidth <= acrossFit.width && acrossFit.unreached.length === 0 && acrossFit.plotsPast === 0,
        `the page across settings fits the window (${acrossFit.scrollWidth} wide in ${acrossFit.width}; ` +
        `${acrossFit.unreached.join('; ') || 'every column reached'})`);
  check(errors.length === 0, `no script errors on the page across settings (${errors.join('; ') || 'none'})`);
  await page.screenshot({path: join(options.artifacts, 'across-settings.png'), fullPage: true});

  // 100 runs whose second and third inputs carry noise alone, its largest
  // value anywhere in a long run: those inputs are not overlaid, and the
  // plot of the first holds the samples of its runs' windows and no more,
  // as many as the same series without them.
  const hundred = join(work, 'hundred'), quiet = join(work, 'quiet');
  mkdirSync(hundred);
  mkdirSync(quiet);
  const rows = 50000;
  let state = 12345;
  const random = () => (state = (state * 1103515245 + 12345) % 2147483648) / 2147483648;
  const reports = [[], []];
  for (let r = 0; r < 100; ++r) {
    const at = 549 + (r % 7);
    const noisy = [0, 1].map(() => {
      const column = new Int16Array(rows);
      for (let j = 0; j < rows; ++j) column[j] = Math.round((random() - 0.5) * 600);
      column[Math.floor(random() * rows)] = 400;  // its largest value, anywhere
      return column;
    });
    const impulse = new Int16Array(rows);
    impulse[at] = 30000;
    for (const [folder, columns, list] of [[hundred, [impulse, ...noisy], reports[0]], [quiet, [impulse], reports[1]]]) {
      const peaks = columns.map((column) => {
        let peak = 0, position = -1;
        column.forEach((value, j) => { if (Math.abs(value) > peak) { peak = Math.abs(value); position = j; } });
        return `Max Abs ${peak}(sample ${position})\t`;
      });
      const lines = [peaks.join(''), 'Position\tvalues'];
      for (let j = 0; j < rows; ++j) lines.push(`${j}\t${columns.map((column) => column[j]).join('\t')}\t`);
      const file = join(folder, `run-${r}.txt`);
      writeFileSync(file, lines.join('\r\n') + '\r\n');
      list.push(file);
    }
  }
  const points = [];
  for (const [name, list] of [['with noise-only inputs', reports[0]], ['without them', reports[1]]]) {
    const out = join(work, `${name.replace(/\W/g, '')}.html`);
    const made = spawnSync(options.view, ['--out', out, ...list], {env, encoding: 'utf8', timeout: 120000});
    check(made.status === 0, `asioloop-view ran on 100 reports ${name} (status ${made.status}) ${made.stderr.trim()}`);
    await page.goto(pathToFileURL(out).href, {waitUntil: 'load'});
    await waitForPlots(page, 3, `the page of 100 runs ${name}`, errors);
    points.push(Number(await page.getAttribute('#plot-0', 'data-points')));
    if (list === reports[0]) {
      check(await page.$('#plot-1') === null && await page.$('#plot-2') === null &&
            (await page.textContent('#no-signal-1')).includes('Nothing arrived'),
            'the inputs with noise alone are not overlaid');
    }
  }
  check(points[0] === points[1] && points[0] <= 7 + 2 * 64 + 1,
        `the overlay holds the windows' samples alone: ${points[0]} points with noise-only inputs, ${points[1]} without`);
} catch (error) {
  check(false, `the run went through: ${error && error.stack ? error.stack : error}`);
} finally {
  if (context) await context.close();
  rmSync(work, {recursive: true, force: true});
}

console.log(`${passed} passed, ${failures.length} failed`);
process.exit(failures.length === 0 ? 0 : 1);
