// Two browsers play one instrument the way a new band would: create a jam, record a first loop on
// the drum pads, overdub the synth from a strip, hold an effect pad, move a fader, load an older
// riff and export it. The second browser must see each change, both must recover when the
// instrument restarts, and neither console may show an error. On the way: the strips show the drums
// as they are played, the first riff's picture shows its sound, controls this build cannot serve are
// disabled with a reason, the export's notice names its file, and no control lacks a name.
//
//   vite-node e2e/band.ts -- --start "<command that runs the instrument>" [--port 3456] [--browser /usr/bin/chromium]
//                            [--no-addresses]
//
// --no-addresses says that the instrument was built without a sound-pack, release or update address,
// so that the controls needing one must be disabled.

import { spawn, type ChildProcess } from 'node:child_process';
import { createRequire } from 'node:module';
import { chromium, type Browser, type Page } from 'playwright-core';

const args = process.argv.slice(2);
const option = (name: string, fallback: string) => {
  const at = args.indexOf(`--${name}`);
  return at >= 0 && at + 1 < args.length ? args[at + 1] : fallback;
};
const startCommand = option('start', '');
const port = Number(option('port', '3456'));
const browserPath = option('browser', '/usr/bin/chromium');
const base = `http://127.0.0.1:${port}`;
const buildHasNoAddresses = args.includes('--no-addresses');

let instrument: ChildProcess | null = null;
const openPages: Page[] = [];
const picturesOnFailure = option('pictures', '');
let instrumentLog = '';

function log(step: string) {
  console.log(`[e2e] ${step}`);
}

async function startInstrument(): Promise<void> {
  instrumentLog = '';
  instrument = spawn('sh', ['-c', startCommand], { detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
  instrument.stdout?.on('data', (chunk) => (instrumentLog += chunk));
  instrument.stderr?.on('data', (chunk) => (instrumentLog += chunk));
  const deadline = Date.now() + 60_000;
  while (Date.now() < deadline) {
    try {
      const response = await fetch(`${base}/`);
      if (response.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
  throw new Error(`the instrument did not answer on ${base}:\n${instrumentLog}`);
}

async function stopInstrument(): Promise<void> {
  const child = instrument;
  instrument = null;
  if (!child?.pid) return;
  const exited = new Promise((resolve) => child.once('exit', resolve));
  try {
    process.kill(-child.pid, 'SIGTERM');
  } catch {
    return;
  }
  const timer = setTimeout(() => {
    try {
      process.kill(-child.pid!, 'SIGKILL');
    } catch {
      // gone already
    }
  }, 15_000);
  await exited;
  clearTimeout(timer);
}

/** Console errors, except the browser's own reports of a socket that could not connect while the instrument was down. */
function watchConsole(page: Page, name: string, errors: string[], restarting: () => boolean) {
  page.on('pageerror', (error) => errors.push(`${name}: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() !== 'error') return;
    const text = message.text();
    if (restarting() && /WebSocket connection to .* failed|Failed to load resource/.test(text)) return;
    errors.push(`${name}: ${text}`);
  });
}

async function expectEventually(what: string, check: () => Promise<boolean>, timeoutMs = 15_000): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (await check().catch(() => false)) return;
    await new Promise((resolve) => setTimeout(resolve, 150));
  }
  throw new Error(`timed out waiting for: ${what}`);
}

const riffCount = (page: Page) => page.locator('.riff').count();

async function openTab(page: Page, label: string) {
  await page.locator('.tabs button', { hasText: label }).click();
}

async function press(page: Page, selector: string, holdMs = 60) {
  const box = await page.locator(selector).first().boundingBox();
  if (!box) throw new Error(`${selector} is not on screen`);
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.waitForTimeout(holdMs);
  await page.mouse.up();
}

/**
 * How many pixel rows of a canvas hold paint. A silent strip or an empty riff picture draws one thin
 * line; a waveform fills many rows.
 */
function paintedRows(canvas: HTMLCanvasElement): number {
  const context = canvas.getContext('2d');
  if (!context || canvas.width === 0 || canvas.height === 0) return 0;
  const { data, width, height } = context.getImageData(0, 0, canvas.width, canvas.height);
  let rows = 0;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      if (data[(y * width + x) * 4 + 3] > 0) {
        rows++;
        break;
      }
    }
  }
  return rows;
}

const soundRows = 6;

/** Resolves with the milliseconds until a section strip draws sound, or -1 after `limitMs`. */
function watchStrips(page: Page, limitMs: number): Promise<number> {
  return page.evaluate(
    ({ limitMs, soundRows, painted }) =>
      new Promise<number>((resolve) => {
        const rows = new Function(`return (${painted})`)() as (canvas: HTMLCanvasElement) => number;
        const start = performance.now();
        const look = () => {
          const elapsed = performance.now() - start;
          if (Array.from(document.querySelectorAll<HTMLCanvasElement>('.strip canvas')).some((canvas) => rows(canvas) > soundRows)) resolve(elapsed);
          else if (elapsed > limitMs) resolve(-1);
          else requestAnimationFrame(look);
        };
        look();
      }),
    { limitMs, soundRows, painted: paintedRows.toString() },
  );
}

async function riffPictureRows(page: Page, selector: string): Promise<number> {
  return page.locator(selector).evaluate(
    (canvas, painted) => (new Function(`return (${painted})`)() as (canvas: HTMLCanvasElement) => number)(canvas as HTMLCanvasElement),
    paintedRows.toString(),
  );
}

const axeSource = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

/** Every control on screen has a name a screen reader can say. */
async function expectNamedControls(page: Page, where: string) {
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ path: axeSource });
  const rules = ['button-name', 'input-button-name', 'select-name', 'label', 'link-name', 'aria-command-name', 'aria-input-field-name', 'aria-toggle-field-name'];
  const found = await page.evaluate(
    async (rules) => {
      const axe = (window as unknown as { axe: { run: (context: unknown, options: unknown) => Promise<{ violations: { id: string; nodes: { target: string[] }[] }[] }> } }).axe;
      const result = await axe.run(document, { runOnly: { type: 'rule', values: rules } });
      return result.violations.flatMap((violation) => violation.nodes.map((node) => `${violation.id}: ${node.target.join(' ')}`));
    },
    rules,
  );
  if (found.length > 0) throw new Error(`controls without a name on ${where}:\n${found.join('\n')}`);
}

const tabs = ['Mic', 'Drums', 'Synth', 'Bass', 'FX', 'Mod', 'Mixer'];

async function expectNamedControlsEverywhere(page: Page, name: string) {
  for (const tab of tabs) {
    await openTab(page, tab);
    await expectNamedControls(page, `${name}, ${tab}`);
  }
  for (const [sheet, opener] of [
    ['jams', 'button.jam-button'],
    ['players', 'button.player-chip'],
    ['settings', 'button[aria-label="Settings"]'],
    ['riff', '.riff-menu-button'],
  ]) {
    await page.locator(opener).first().click();
    await expectNamedControls(page, `${name}, the ${sheet} sheet`);
    await page.keyboard.press('Escape');
    await expectEventually(`Escape closing the ${sheet} sheet on ${name}`, async () => (await page.locator('.sheet-backdrop').count()) === 0, 5_000);
  }
}

/** A sheet hears Escape from the moment it is on screen: a key pressed as it opens must not be lost. */
async function expectEscapeClosesASheetAsItOpens(page: Page) {
  await page.evaluate(() => {
    new MutationObserver((_, observer) => {
      if (!document.querySelector('.sheet-backdrop')) return;
      observer.disconnect();
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    }).observe(document.body, { childList: true, subtree: true });
  });
  await page.locator('button[aria-label="Settings"]').click();
  await expectEventually('an Escape pressed as the settings sheet opened closing it', async () => (await page.locator('.sheet-backdrop').count()) === 0, 5_000);
}

/** What a build without a sound-pack, release or update address offers: disabled buttons and the reason in words. */
async function expectNoDeadControls(page: Page) {
  await page.locator('button[aria-label="Settings"]').click();
  const sheet = page.locator('.sheet');
  const reason = sheet.locator('.missing-address');
  for (const [label, words] of [
    [/^Download (sounds|again)$/, 'sound pack'],
    [/^Update Quelto$/, 'update'],
    [/^What’s new$/, 'release notes'],
  ] as const) {
    const button = sheet.locator('button', { hasText: label });
    if (buildHasNoAddresses && !(await button.isDisabled())) throw new Error(`"${label.source}" can be pressed in a build without its address`);
    if (await button.isDisabled()) {
      const said = (await reason.textContent()) ?? '';
      if (!said.includes(words)) throw new Error(`"${label.source}" is disabled, but the sheet says only: ${said}`);
    } else if (words === 'sound pack') {
      await button.click();
      await page.waitForTimeout(1500);
    }
  }
  // Nothing a player reads names a setting of the build or of the environment.
  const named = /QUELTO_[A-Z_]+|-D[A-Z_]{4,}/.exec((await page.locator('body').innerText()) ?? '');
  if (named) throw new Error(`the page names ${named[0]}`);
  await page.keyboard.press('Escape');
}

async function play(browser: Browser, errors: string[], restarting: () => boolean) {
  const a = await (await browser.newContext({ viewport: { width: 1280, height: 900 } })).newPage();
  const b = await (await browser.newContext({ viewport: { width: 390, height: 844 }, hasTouch: true })).newPage();
  openPages.push(a, b);
  watchConsole(a, 'first browser', errors, restarting);
  watchConsole(b, 'second browser', errors, restarting);
  await a.goto(`${base}/?player_id=1`);
  await b.goto(`${base}/?player_id=1`);

  log('create a jam');
  const jam = `Band ${Date.now() % 100000}`;
  const chooser = a.locator('.no-jam button, button.jam-button').first();
  await chooser.click();
  await a.locator('.sheet input').first().fill(jam);
  await a.locator('.sheet button', { hasText: 'Create' }).click();
  for (const page of [a, b]) await expectEventually(`jam "${jam}" open`, async () => (await page.locator('.jam-title').textContent()) === jam);

  log('controls this build cannot serve');
  await expectNoDeadControls(a);

  log('record a first loop on the drum pads');
  await openTab(a, 'Drums');
  const record = a.locator('button.record');
  if (await record.evaluate((element) => element.classList.contains('idle'))) {
    await press(a, 'button.record');
    await expectEventually('first loop armed', () => record.evaluate((element) => element.classList.contains('armed')));
  }
  await press(a, 'button.record');
  await expectEventually('recording', () => record.evaluate((element) => element.classList.contains('recording')));
  // The strips show what a tap would keep, the drums included, within a second of the first hit.
  const stripsDrawn = watchStrips(a, 1000);
  for (let hit = 0; hit < 8; hit++) {
    await press(a, hit % 2 === 0 ? 'button.pad.drum >> nth=0' : 'button.pad.drum >> nth=5');
    await a.waitForTimeout(190);
  }
  const drawnAfter = await stripsDrawn;
  if (drawnAfter < 0) throw new Error('the strips stayed empty for a second of drumming');
  log(`the strips showed the drums after ${Math.round(drawnAfter)} ms`);
  await press(a, 'button.record');
  for (const page of [a, b]) await expectEventually('the first riff', async () => (await riffCount(page)) >= 1, 20_000);
  // Its picture shows its sound at once, not only after the next capture.
  for (const page of [a, b]) {
    await expectEventually('the first riff\'s picture shows its sound', async () => (await riffPictureRows(page, '.riff:last-child .riff-load canvas')) > soundRows, 1000);
  }

  log('overdub the synth from a strip');
  await openTab(a, 'Synth');
  const before = await riffCount(a);
  const layersBefore = await a.locator('.riff.selected .riff-load').getAttribute('aria-label');
  await press(a, '.key.white >> nth=0', 400);
  await press(a, '.key.white >> nth=2', 400);
  await press(a, 'button.strip >> nth=-1');
  await expectEventually(
    'the overdub in the history',
    async () => (await riffCount(b)) > before || (await b.locator('.riff.selected .riff-load').getAttribute('aria-label')) !== layersBefore,
    20_000,
  );
  // One more, so that the phone's riff list is longer than its screen.
  const grown = await riffCount(b);
  await press(a, '.key.white >> nth=4', 400);
  await press(a, 'button.strip >> nth=-1');
  await expectEventually('a third riff', async () => (await riffCount(b)) > grown, 20_000);

  log('hold an effect pad');
  await openTab(a, 'FX');
  await openTab(b, 'FX');
  const pad = a.locator('button.pad.fx').first();
  const box = await pad.boundingBox();
  if (!box) throw new Error('no effect pad');
  await a.mouse.move(box.x + box.width * 0.3, box.y + box.height * 0.3);
  await a.mouse.down();
  await a.mouse.move(box.x + box.width * 0.7, box.y + box.height * 0.6, { steps: 6 });
  await expectEventually('the pad held, seen by the second browser', async () =>
    (await b.locator('button.pad.fx').first().getAttribute('aria-label'))?.includes('held by') ?? false,
  );
  await a.mouse.up();
  await expectEventually('the pad released', async () => !((await b.locator('button.pad.fx').first().getAttribute('aria-label'))?.includes('held by') ?? true));

  log('move a fader');
  await openTab(a, 'Mixer');
  await openTab(b, 'Mixer');
  const fader = a.locator('.fader').first();
  const faderBox = await fader.boundingBox();
  if (!faderBox) throw new Error('no fader');
  await a.mouse.move(faderBox.x + faderBox.width / 2, faderBox.y + faderBox.height * 0.4);
  await a.mouse.down();
  await a.mouse.move(faderBox.x + faderBox.width / 2, faderBox.y + faderBox.height * 0.7, { steps: 8 });
  await a.mouse.up();
  const moved = Number(await fader.getAttribute('aria-valuenow'));
  if (!(moved < 0.6)) throw new Error(`the fader shows ${moved}`);
  await expectEventually('the fader moved in the second browser', async () => Math.abs(Number(await b.locator('.fader').first().getAttribute('aria-valuenow')) - moved) < 0.02);

  log('load an older riff');
  const older = a.locator('.riff-load').first();
  await older.click();
  const olderLabel = await older.getAttribute('aria-label');
  await expectEventually('the older riff playing in the second browser', async () =>
    (await b.locator('.riff-load[aria-current="true"]').getAttribute('aria-label')) === olderLabel,
  );
  // The phone's riff list scrolls to the riff that another player started.
  await expectEventually('the older riff in view on the phone', () =>
    b.locator('.riff.selected').evaluate((card) => {
      const list = card.closest('.riff-scroller')!.getBoundingClientRect();
      const box = card.getBoundingClientRect();
      return box.left >= list.left - 1 && box.right <= list.right + 1;
    }),
  );

  log('export');
  const layersShown = Number(/(\d+) layer/.exec((await a.locator('.riff-load').first().getAttribute('aria-label')) ?? '')?.[1]);
  await a.locator('.riff-menu-button').first().click();
  const listed = await a.locator('.sheet .layer-list li').count();
  if (listed !== layersShown) throw new Error(`the riff sheet lists ${listed} layers of ${layersShown}`);
  await a.locator('.sheet button', { hasText: 'Export audio' }).click();
  const done = a.locator('.notice.toast', { hasText: 'Export Completed' });
  await expectEventually('the export toast', async () => (await done.count()) > 0, 60_000);
  // A phone shows the file's name; the full path is one tap away.
  const doneText = (await done.first().locator('.toast-text').innerText()).trim();
  if (doneText.includes('/') || !/\.(zip|wav|mp3)$/i.test(doneText)) throw new Error(`the export toast reads: ${doneText}`);
  if ((await a.locator('.notice.toast', { hasText: 'Exporting' }).count()) > 0) throw new Error('"Exporting…" stays beside "Export Completed"');
  await done.first().locator('button.file-name').click();
  if (!(await done.first().locator('.file-path').innerText()).includes('/')) throw new Error('a tap on the file name shows no path');

  log('every control has a name');
  await expectEscapeClosesASheetAsItOpens(a);
  await expectNamedControlsEverywhere(a, 'the desktop');
  await expectNamedControlsEverywhere(b, 'the phone');

  return { a, b, jam };
}

async function main() {
  if (!startCommand) throw new Error('--start is required');
  const errors: string[] = [];
  let restarting = false;
  await startInstrument();
  const browser = await chromium.launch({ executablePath: browserPath, args: ['--no-sandbox'] });
  try {
    const { a, b, jam } = await play(browser, errors, () => restarting).catch(async (error) => {
      if (picturesOnFailure) {
        for (const [i, page] of openPages.entries()) await page.screenshot({ path: `${picturesOnFailure}-${i}.png` }).catch(() => {});
      }
      throw error;
    });

    log('restart the instrument');
    restarting = true;
    await stopInstrument();
    for (const page of [a, b]) await expectEventually('the reconnecting notice', async () => (await page.locator('.link-state.reconnecting').count()) > 0);
    await startInstrument();
    for (const page of [a, b]) {
      await expectEventually('connected again', async () => (await page.locator('.link-state.open').count()) > 0, 30_000);
      await expectEventually('the jam back', async () => (await page.locator('.jam-title').textContent()) === jam);
    }
    restarting = false;
    await a.waitForTimeout(1000);
    if (errors.length > 0) throw new Error(`console errors:\n${errors.join('\n')}`);
    console.log('1 passed, 0 failed');
  } finally {
    await browser.close();
    await stopInstrument();
  }
}

main().catch(async (error) => {
  console.error(`[e2e] ${error instanceof Error ? error.message : error}`);
  if (instrumentLog) console.error(`--- instrument output ---\n${instrumentLog.slice(-4000)}`);
  await stopInstrument();
  console.log('0 passed, 1 failed');
  process.exit(1);
});
