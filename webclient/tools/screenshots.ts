// Photographs every page of the client at phone, tablet and desktop size, and reports anything
// that sticks out past the right edge of the window.
//
//   node screenshots.mjs --url http://127.0.0.1:3456/ --out shots [--browser /usr/bin/chromium]

import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { chromium, type Page } from 'playwright-core';

const args = process.argv.slice(2);
const option = (name: string, fallback: string) => {
  const at = args.indexOf(`--${name}`);
  return at >= 0 && at + 1 < args.length ? args[at + 1] : fallback;
};
const url = option('url', 'http://127.0.0.1:3456/');
const out = option('out', 'shots');
const only = option('only', '');

const sizes = [
  { name: 'phone', width: 390, height: 844, touch: true },
  { name: 'landscape', width: 844, height: 390, touch: true },
  { name: 'tablet', width: 820, height: 1180, touch: true },
  { name: 'desktop', width: 1536, height: 1152, touch: false },
];
const tabs = ['Mic', 'Drums', 'Synth', 'Bass', 'FX', 'Mod', 'Mixer'];
const sheets = [
  ['jams', 'button.jam-button'],
  ['players', 'button.player-chip'],
  ['settings', 'button[aria-label="Settings"]'],
] as const;

async function overflow(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const width = document.documentElement.clientWidth;
    const found: string[] = [];
    for (const element of Array.from(document.querySelectorAll('body *'))) {
      const box = element.getBoundingClientRect();
      if (box.width === 0 || box.right <= width + 1) continue;
      let scrolled = false;
      for (let parent = element.parentElement; parent; parent = parent.parentElement) {
        const style = getComputedStyle(parent);
        if (/(auto|scroll|hidden)/.test(style.overflowX) && parent.getBoundingClientRect().right <= width + 1) scrolled = true;
      }
      if (!scrolled) found.push(`${element.tagName.toLowerCase()}.${String(element.className).split(' ')[0]} → ${Math.round(box.right)}px`);
    }
    return found.slice(0, 8);
  });
}

async function main() {
  mkdirSync(out, { recursive: true });
  const browser = await chromium.launch({ executablePath: option('browser', '/usr/bin/chromium'), args: ['--no-sandbox'] });
  const errors: string[] = [];
  for (const size of sizes) {
    const context = await browser.newContext({ viewport: { width: size.width, height: size.height }, hasTouch: size.touch, deviceScaleFactor: 1 });
    const page = await context.newPage();
    page.on('console', (message) => message.type() === 'error' && errors.push(`${size.name}: ${message.text()}`));
    page.on('pageerror', (error) => errors.push(`${size.name}: ${error.message}`));
    await page.goto(url);
    await page.waitForSelector('.tabs, .no-jam', { timeout: 10_000 });
    await page.waitForTimeout(400);
    for (const tab of tabs) {
      if (only && only !== tab) continue;
      await page.locator('.tabs button', { hasText: tab }).click();
      await page.waitForTimeout(350);
      await page.screenshot({ path: join(out, `${size.name}-${tab.toLowerCase()}.png`) });
      if (size.name !== 'desktop') {
        await page.mouse.wheel(0, size.height - 200);
        await page.waitForTimeout(250);
        await page.screenshot({ path: join(out, `${size.name}-${tab.toLowerCase()}-below.png`) });
        await page.evaluate(() => window.scrollTo(0, 0));
      }
      for (const problem of await overflow(page)) console.log(`overflow ${size.name} ${tab}: ${problem}`);
    }
    for (const [name, selector] of sheets) {
      if (only && only !== name) continue;
      await page.click(selector);
      await page.waitForTimeout(300);
      await page.screenshot({ path: join(out, `${size.name}-${name}.png`) });
      for (const problem of await overflow(page)) console.log(`overflow ${size.name} ${name}: ${problem}`);
      await page.keyboard.press('Escape');
      await page.waitForTimeout(150);
    }
    await context.close();
  }
  await browser.close();
  for (const error of errors) console.log(`console error ${error}`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
