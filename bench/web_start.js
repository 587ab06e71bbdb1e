// The web app's start, measured in headless Chromium against a real fablewick-server on loopback:
// what a first start downloads (as sent, and the gzip and brotli copies of the same files), the
// cold start to the book list on loopback and under phone emulation (Fast 4G, CPU 4x), the frame
// times while a series opens, and the page's CPU at rest on the library.
//
//   node bench/web_start.js      (from the tree's root after scripts/web and the native build;
//                                 needs tests/web/node_modules, which scripts/setup installs)
//
// FW_SITE, FW_SERVER, FW_CONTENT, FW_CHROMIUM as for tests/web/e2e.sh. Bounded: every wait gives
// up after a minute and the server is stopped at the end.
'use strict';

const { spawn, execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const puppeteer = require(path.resolve(__dirname, '../tests/web/node_modules/puppeteer-core'));

const env = (name, fallback) => process.env[name] || fallback;
const site = path.resolve(env('FW_SITE', 'build-web/site'));
const serverProgram = path.resolve(env('FW_SERVER', 'build/bin/fablewick-server'));
const content = path.resolve(env('FW_CONTENT', 'build/content'));
const chromium = env('FW_CHROMIUM', '/usr/bin/chromium');
const kPatience = 60000;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'fw-web-bench-'));
const data = path.join(work, 'data');
let server = null;

function startServer() {
  execFileSync(serverProgram, ['init', data, '--port', '0'], { stdio: 'ignore' });
  const file = path.join(data, 'server.json');
  const settings = JSON.parse(fs.readFileSync(file, 'utf8'));
  settings.siteFolder = site;
  fs.writeFileSync(file, JSON.stringify(settings, null, 2));
  execFileSync(serverProgram, ['import', data, content], { stdio: 'ignore' });
  server = spawn(serverProgram, ['serve', data], { stdio: ['ignore', 'pipe', 'pipe'] });
  return new Promise((resolve, reject) => {
    let log = '';
    const timer = setTimeout(() => reject(new Error('the server did not start: ' + log)), kPatience);
    server.stdout.on('data', (d) => {
      log += d;
      const m = /listening on (https:\/\/\S+)/.exec(log);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    });
    server.stderr.on('data', (d) => (log += d));
  });
}

// A home whose NSS store trusts the server's throwaway CA: certificate checks stay on.
let trusted = null;
function trustingHome() {
  if (trusted) return trusted;
  const home = path.join(work, 'home');
  const db = 'sql:' + path.join(home, '.pki/nssdb');
  fs.mkdirSync(path.join(home, '.pki/nssdb'), { recursive: true });
  execFileSync('certutil', ['-N', '-d', db, '--empty-password']);
  execFileSync('certutil', ['-A', '-d', db, '-t', 'C,,', '-n', 'fablewick-bench-ca', '-i', path.join(data, 'ca.pem')]);
  trusted = home;
  return home;
}

async function launch(profile) {
  return puppeteer.launch({
    executablePath: chromium,
    headless: true,
    userDataDir: path.join(work, profile),
    env: { ...process.env, HOME: trustingHome() },
    args: process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [],
  });
}

async function phonePage(browser) {
  const page = await browser.newPage();
  await page.emulate({
    viewport: { width: 412, height: 915, deviceScaleFactor: 2.625, isMobile: true, hasTouch: true },
    userAgent: 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) ' +
               'Chrome/130.0 Mobile Safari/537.36',
  });
  return page;
}

async function waitShown(page, name) {
  const until = Date.now() + kPatience;
  for (;;) {
    const box = await page.evaluate((n) => window.fablewick && window.fablewick.find(n), name).catch(() => null);
    if (box) return box;
    if (Date.now() > until) throw new Error(`${name} did not show`);
    await sleep(10);
  }
}

// Seconds from the navigation to the library's first book on the screen, on a fresh profile.
async function coldStart(url, profile, phone) {
  const browser = await launch(profile);
  try {
    const page = await phonePage(browser);
    const cdp = await page.createCDPSession();
    await cdp.send('Network.enable');
    let bytes = 0;
    const fetched = new Set();
    cdp.on('Network.loadingFinished', (e) => (bytes += e.encodedDataLength));
    cdp.on('Network.responseReceived', (e) => fetched.add(new URL(e.response.url).pathname));
    if (phone) {
      await page.emulateNetworkConditions(puppeteer.PredefinedNetworkConditions['Fast 4G']);
      await page.emulateCPUThrottling(4);
    }
    const start = Date.now();
    await page.goto(url + '/', { waitUntil: 'domcontentloaded', timeout: kPatience });
    await waitShown(page, 'Book0');
    const seconds = (Date.now() - start) / 1000;
    return { seconds, bytes, fetched: [...fetched] };
  } finally {
    await browser.close();
  }
}

// Sizes of the site's files a start fetched, as the gzip and the brotli copies.
function compressedSizes(fetched) {
  let gz = 0, br = 0, plain = 0;
  for (const p of fetched) {
    const name = p === '/' ? 'index.html' : p.slice(1);
    const file = path.join(site, name);
    if (!fs.existsSync(file) || !fs.statSync(file).isFile()) continue;
    const size = fs.statSync(file).size;
    plain += size;
    gz += fs.existsSync(file + '.gz') ? fs.statSync(file + '.gz').size : size;
    br += fs.existsSync(file + '.br') ? fs.statSync(file + '.br').size : size;
  }
  return { plain, gz, br };
}

const pct = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];

async function framesAndRest(url) {
  const browser = await launch('frames');
  try {
    const page = await phonePage(browser);
    await page.goto(url + '/', { waitUntil: 'load', timeout: kPatience });
    const reward = await waitShown(page, 'GetRewardButton');
    await sleep(1500);
    await page.touchscreen.tap(reward.x + reward.width / 2, reward.y + reward.height / 2);
    await sleep(1500);
    let box = await waitShown(page, 'Book0');
    await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
    box = await waitShown(page, 'ContinueButton');
    await sleep(1000);

    // Frames of the browser's main thread while the series opens and its pictures arrive.
    await page.evaluate(() => {
      window.fwFrames = [];
      let last = performance.now();
      const tick = (t) => {
        window.fwFrames.push(t - last);
        last = t;
        if (window.fwFrames.length < 100000 && !window.fwFramesStop) requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    });
    await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
    // The reader screen loads and its pictures arrive, are decoded and cached.
    await sleep(10000);
    const frames = await page.evaluate(() => {
      window.fwFramesStop = true;
      return window.fwFrames.slice(1);
    });
    frames.sort((a, b) => a - b);

    // At rest on the reader screen: the main thread's busy time over ten seconds.
    await sleep(2000);
    const cdp = await page.createCDPSession();
    await cdp.send('Performance.enable');
    const busy = async () => {
      const m = (await cdp.send('Performance.getMetrics')).metrics;
      return m.find((x) => x.name === 'TaskDuration').value;
    };
    const before = await busy(), t0 = Date.now();
    await sleep(10000);
    const rest = (await busy() - before) / ((Date.now() - t0) / 1000);
    return {
      frames: frames.length,
      p50: pct(frames, 0.5),
      p99: pct(frames, 0.99),
      max: frames[frames.length - 1],
      over50: frames.filter((f) => f > 50).length,
      restShare: rest,
    };
  } finally {
    await browser.close();
  }
}

async function main() {
  const url = await startServer();
  try {
    const loop = await coldStart(url, 'cold-loopback', false);
    const sizes = compressedSizes(loop.fetched);
    const phone = await coldStart(url, 'cold-phone', true);
    const f = await framesAndRest(url);
    const mb = (n) => (n / 1e6).toFixed(2) + ' MB';
    console.log(`first start fetches ${loop.fetched.length} files: ${mb(sizes.plain)} plain, ${mb(sizes.gz)} gzip, ` +
                `${mb(sizes.br)} brotli (as sent: ${mb(loop.bytes)}, pictures and API answers included)`);
    console.log(`cold start to the book list: ${loop.seconds.toFixed(2)} s on loopback, ` +
                `${phone.seconds.toFixed(2)} s under Fast 4G with the CPU 4x slower`);
    console.log(`frames while a series opens: ${f.frames}, p50 ${f.p50.toFixed(1)} ms, p99 ${f.p99.toFixed(1)} ms, ` +
                `max ${f.max.toFixed(1)} ms, ${f.over50} over 50 ms`);
    console.log(`at rest on the reader screen: the page's main thread busy ${(f.restShare * 100).toFixed(2)} % of a core`);
  } finally {
    if (server) server.kill();
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e);
  if (server) server.kill();
  process.exit(1);
});
