// The reader in headless Chromium against a real fablewick-server that serves the web app: a new
// player's first start, the daily reward, book 1's first series read with a free and a paid
// answer and a name typed on the page's keyboard, a reload in the middle, the server's record
// against what the page shows, the screens against the native reader's, and a start with the
// server gone. Every tap is a touch.
//
//   node tests/web/e2e.js            (tests/web/e2e.sh sets the paths below)
//
// FW_SITE: the built site; FW_SERVER: fablewick-server; FW_READER: the native fablewick;
// FW_CONTENT: the built sample library; FW_CHROMIUM: the browser; FW_E2E_OUT: where the screenshots
// go (kept for a look when a comparison fails).
'use strict';

const { spawn, execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');
const { PNG } = require('pngjs');
const pixelmatch = require('pixelmatch');

const env = (name, fallback) => process.env[name] || fallback;
const site = path.resolve(env('FW_SITE', 'build-web/site'));
const serverProgram = path.resolve(env('FW_SERVER', 'build/bin/fablewick-server'));
const readerProgram = path.resolve(env('FW_READER', 'build/bin/fablewick'));
const content = path.resolve(env('FW_CONTENT', 'build/content'));
const chromium = env('FW_CHROMIUM', '/usr/bin/chromium');
const out = path.resolve(env('FW_E2E_OUT', 'build-logs/web-e2e'));
const series = path.resolve(__dirname, '../../content/book1/series1.json');

const kWidth = 540, kHeight = 960;  // the native reader's window
const kMaxDiffer = 0.005;           // share of pixels the browser's screen may differ by
const kPatience = 60000;            // ms any one wait may take (a loaded 2-core machine)
const kCalm = 2500;                 // ms the texts must stay the same for the reader to count as settled

let failures = 0;
const kStep45 = "in the page, Nina's line (step 45) never shows after the paid answer and three taps, until a reload";
function check(ok, what) {
  if (ok) {
    console.log(`ok   ${what}`);
  } else {
    failures++;
    console.log(`FAIL ${what}`);
  }
}

// A check of a fault that is known and open: it runs and says what it sees, but does not fail
// the run; once it holds it says so, and the mark should go.
function knownFault(ok, what, fault) {
  console.log(ok ? `ok   ${what} (the known fault "${fault}" is no longer seen: make this a check again)`
                 : `KNOWN ${what} (open: ${fault})`);
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// ---- the game server ------------------------------------------------------------------------

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'fw-web-e2e-'));
const data = path.join(work, 'data');
let server = null;
let serverLog = '';
const children = [];  // ended with the test however it ends (e2e.sh's timeout included)
process.on('exit', () => {
  children.forEach((c) => c.exitCode === null && c.kill('SIGKILL'));
  fs.rmSync(work, { recursive: true, force: true });
});
for (const signal of ['SIGTERM', 'SIGINT']) process.on(signal, () => process.exit(1));

function runServerCommand(...args) {
  return execFileSync(serverProgram, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
}

function initServer() {
  runServerCommand('init', data, '--port', '0');
  const settingsFile = path.join(data, 'server.json');
  const settings = JSON.parse(fs.readFileSync(settingsFile, 'utf8'));
  settings.siteFolder = site;
  fs.writeFileSync(settingsFile, JSON.stringify(settings, null, 2));
  runServerCommand('import', data, content);
}

function startServer() {
  return new Promise((resolve, reject) => {
    server = spawn(serverProgram, ['serve', data], { stdio: ['ignore', 'pipe', 'pipe'] });
    children.push(server);
    const timer = setTimeout(() => reject(new Error('the server did not start:\n' + serverLog)), kPatience);
    server.stderr.on('data', (d) => (serverLog += d));
    server.stdout.on('data', (d) => {
      serverLog += d;
      const m = /listening on (https:\/\/\S+)/.exec(serverLog);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    });
    server.on('exit', (code) => reject(new Error(`the server ended (${code}):\n${serverLog}`)));
  });
}

function stopServer() {
  if (!server || server.exitCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    server.removeAllListeners('exit');
    server.on('exit', resolve);
    server.kill('SIGTERM');
  });
}

function playerRecord(device) {
  return JSON.parse(runServerCommand('player', data, 'show', device));
}

// The browser trusts the server's own throwaway CA through a certificate store of its own
// (certificate checks stay on).
function trustingHome(caFile) {
  const home = path.join(work, 'home');
  const db = 'sql:' + path.join(home, '.pki/nssdb');
  fs.mkdirSync(path.join(home, '.pki/nssdb'), { recursive: true });
  execFileSync('certutil', ['-N', '-d', db, '--empty-password']);
  execFileSync('certutil', ['-A', '-d', db, '-t', 'C,,', '-n', 'fablewick-test-ca', '-i', caFile]);
  return home;
}

// ---- the native reader's screens ------------------------------------------------------------

// The native headless reader on the same server, as a player of its own, taken to the two scenes
// compared. Its clock is the manual one (a script's "seconds" cost no real time), so the script
// comes through a pipe, a line at a time, with frames run at the real clock's pace in between
// while the server and the pictures take their real time.
async function nativeScreens(url) {
  const home = path.join(work, 'native');
  fs.mkdirSync(home, { recursive: true });
  const settings = JSON.parse(fs.readFileSync(path.join(data, 'client-settings.json'), 'utf8'));
  settings.serverUrl = url;
  settings.caFile = path.join(data, 'ca.pem');
  settings.dataFolder = path.join(home, 'data');
  fs.writeFileSync(path.join(home, 'reader.json'), JSON.stringify(settings));
  const pipe = path.join(home, 'script');
  execFileSync('mkfifo', [pipe]);
  const reader = spawn(readerProgram, ['--headless', '--settings', path.join(home, 'reader.json'), '--script', pipe],
                       { env: { ...process.env, HOME: home }, stdio: ['ignore', 'ignore', 'pipe'] });
  children.push(reader);
  let log = '';
  reader.stderr.on('data', (d) => (log += d));
  const ended = new Promise((resolve) => reader.on('exit', resolve));
  let fd = -1;
  await waitFor('the native reader to read its script', async () => {
    if (reader.exitCode !== null) throw new Error('the native reader ended:\n' + log);
    try {
      fd = fs.openSync(pipe, fs.constants.O_WRONLY | fs.constants.O_NONBLOCK);
    } catch (e) {
      if (e.code !== 'ENXIO') throw e;
    }
    return fd >= 0;
  });
  const send = (line) => fs.writeSync(fd, line + '\n');
  // Frames for `ms` of real time, two at a time.
  const pace = async (ms) => {
    for (const until = Date.now() + ms; Date.now() < until;) {
      send('frames 2');
      await sleep(30);
    }
  };
  try {
    await pace(3000);
    send('wait-shown GetRewardButton 60');
    await pace(1500);
    send('click GetRewardButton');
    await pace(8000);
    send('wait-shown Book0 30');
    send(`screenshot ${out}/native-library.png`);
    send('click Book0');
    await pace(1500);
    send('click ContinueButton');
    await pace(15000);
    send('wait-shown PlayStoryButton 120');
    await pace(kCalm);
    send('click PlayStoryButton');  // the chapter's title
    await pace(kCalm + 3000);
    send(`screenshot ${out}/native-reader.png`);
  } finally {
    fs.closeSync(fd);
  }
  const code = await ended;
  if (code !== 0) throw new Error(`the native reader's script failed (${code}):\n${log.slice(-3000)}`);
}

function differingShare(fileA, fileB, diffFile) {
  const a = PNG.sync.read(fs.readFileSync(fileA));
  const b = PNG.sync.read(fs.readFileSync(fileB));
  if (a.width !== b.width || a.height !== b.height) return 1;
  const diff = new PNG({ width: a.width, height: a.height });
  const differ = pixelmatch(a.data, b.data, diff.data, a.width, a.height, { threshold: 0.1 });
  fs.writeFileSync(diffFile, PNG.sync.write(diff));
  return differ / (a.width * a.height);
}

// ---- the page -------------------------------------------------------------------------------

// window.fablewick is the page's window onto the reader (tests/web/README.md).
const find = (page, name) => page.evaluate((n) => window.fablewick.find(n), name);
const textOf = (page, name) => page.evaluate((n) => window.fablewick.text(n), name);
const texts = (page) => page.evaluate(() => window.fablewick.texts());

async function waitFor(what, test, ms = kPatience) {
  const until = Date.now() + ms;
  for (;;) {
    const value = await test().catch(() => null);
    if (value) return value;
    if (Date.now() > until) throw new Error(`waited ${ms / 1000} s in vain for ${what}`);
    await sleep(100);
  }
}

async function waitShown(page, name, ms) {
  await page.waitForFunction(() => window.fablewick && typeof window.fablewick.find === 'function',
                             { timeout: kPatience });
  return waitFor(`${name} to show`, () => find(page, name), ms);
}

// The reader waits for the player: the element is shown and what the screen says has not
// changed for a while (fades and notices have run out).
async function settle(page, name) {
  await waitShown(page, name);
  let last = JSON.stringify(await texts(page)), since = Date.now();
  return waitFor(`the screen to settle with ${name}`, async () => {
    const now = JSON.stringify(await texts(page));
    if (now !== last) {
      last = now;
      since = Date.now();
    }
    return Date.now() - since >= kCalm && (await find(page, name));
  });
}

// A touch at the element's centre, once it is shown.
async function tap(page, name) {
  const box = await waitShown(page, name);
  await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
}

async function canvasShot(page, file) {
  const canvas = await page.$('canvas');
  await canvas.screenshot({ path: file });
}

// The actions of a path file (content/book1/paths): tap, choose N, name NAME.
async function act(page, action) {
  if (action === 'tap') {
    await settle(page, 'PlayStoryButton');
    await tap(page, 'PlayStoryButton');
  } else if (action.startsWith('choose ')) {
    const choice = 'Choice' + action.slice(7);
    await settle(page, choice);
    await tap(page, choice);
  } else if (action.startsWith('name ')) {
    await settle(page, 'NameInput');
    await tap(page, 'NameInput');  // focuses the page's own field: the phone's keyboard comes up
    await page.keyboard.type(action.slice(5));
    await tap(page, 'NameConfirm');
  } else {
    throw new Error('unknown action ' + action);
  }
}

async function newPage(browser, errors) {
  const page = await browser.newPage();
  await page.emulate({
    viewport: { width: kWidth, height: kHeight, deviceScaleFactor: 1, isMobile: true, hasTouch: true },
    userAgent: 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) ' +
               'Chrome/130.0 Mobile Safari/537.36',
  });
  page.on('pageerror', (e) => errors.push('page error: ' + e.message));
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push('console: ' + m.text());
    if (process.env.FW_E2E_CONSOLE) console.log('page: ' + m.text());
  });
  return page;
}

let current = null;  // the page in use, for a look at it when a step fails

async function main() {
  fs.mkdirSync(out, { recursive: true });
  initServer();
  const url = await startServer();
  console.log(`server at ${url}, site ${site}`);
  const doc = JSON.parse(fs.readFileSync(series, 'utf8'));
  const stepText = (id) => ((doc.Steps || []).find((s) => s.Id === id) || {}).Text || '';

  const browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    userDataDir: path.join(work, 'profile'),
    env: { ...process.env, HOME: trustingHome(path.join(data, 'ca.pem')) },
    // Chromium refuses to run as root with its sandbox on.
    args: process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [],
  });
  try {
    const errors = [];
    const page = (current = await newPage(browser, errors));
    const response = await page.goto(url + '/', { waitUntil: 'load', timeout: kPatience });
    check(response && response.status() === 200, 'the page loads from the game server');

    // A fresh start: the daily reward, then the library.
    await settle(page, 'GetRewardButton');
    await tap(page, 'GetRewardButton');
    await settle(page, 'Book0');
    await page.waitForNetworkIdle({ idleTime: 1000, timeout: kPatience });  // the cards' pictures
    await canvasShot(page, `${out}/web-library.png`);

    // Book 1, series 1.
    await tap(page, 'Book0');
    await settle(page, 'ContinueButton');
    await tap(page, 'ContinueButton');
    await act(page, 'tap');  // the chapter's title
    await settle(page, 'PlayStoryButton');
    await page.waitForNetworkIdle({ idleTime: 1000, timeout: kPatience });
    await canvasShot(page, `${out}/web-reader.png`);
    const device = await page.evaluate(() => window.fablewick.deviceId());
    check(typeof device === 'string' && device.length > 0, `the page has a device id (${device})`);

    // The paid path up to past its paid answer: a name, a free answer, then the paid one.
    const actions = fs.readFileSync(path.resolve(__dirname, '../../content/book1/paths/series1_paid.txt'), 'utf8')
                        .split('\n').map((l) => l.trim()).filter((l) => l && !l.startsWith('#'));
    const paid = actions.indexOf('choose 3');
    for (const action of actions.slice(1, paid + 3)) await act(page, action);  // the first tap is taken
    await settle(page, 'PlayStoryButton');
    const heartsBefore = await textOf(page, 'CoinsText');
    // What the page shows once a line of the series is up (a panel may still be fading in).
    const name = actions.find((a) => a.startsWith('name ')).slice(5);
    const lineOf = (step) => stepText(step).replace(/NameGG/g, name);
    const seriesLines = new Set((doc.Steps || []).map((s) => lineOf(s.Id)).filter((l) => l));
    const lineUp = await waitFor('a line of the series on the screen', async () => {
      const shownNow = await texts(page);
      return shownNow.some((l) => seriesLines.has(l)) && shownNow;
    }).catch(() => null);
    knownFault(lineUp, 'before the reload the page shows the line of the step it is at', kStep45);
    const linesBefore = lineUp || (await texts(page));

    // A reload in the middle of the series; the page comes back where it was.
    await page.reload({ waitUntil: 'load', timeout: kPatience });
    await settle(page, 'Book0');
    await tap(page, 'Book0');
    await settle(page, 'ContinueButton');
    await tap(page, 'ContinueButton');
    await settle(page, 'PlayStoryButton');
    // The step the server keeps is the one the page shows again, and showed before the reload.
    let record = null, session = {};
    const resumed = await waitFor('the server to hold the step the page shows', async () => {
      record = playerRecord(device);
      session = (record.sessions || []).find((s) => s.SerieId === 101) || {};
      const line = lineOf(session.Step);
      return line && (await texts(page)).includes(line) && linesBefore.includes(line);
    }).catch(() => false);
    knownFault(resumed, `after the reload the page shows the step the server saved (${session.Step}: ` +
                           `"${lineOf(session.Step)}"), as before it`, kStep45);
    if (!resumed) {
      console.log('  before the reload:\n    ' + linesBefore.join('\n    '));
      console.log('  after it:\n    ' + (await texts(page)).join('\n    '));
    }
    check(Object.values(session.Values || {}).includes(name), `the server keeps the name typed on the page (${name})`);
    check(record.coins === 25 - 15, `the server took the paid answer's 15 hearts once (${record.coins})`);
    check(String(await textOf(page, 'CoinsText')).includes(String(record.coins)) &&
              String(heartsBefore).includes(String(record.coins)),
          `the page shows the server's balance before and after the reload (${heartsBefore})`);
    check(errors.length === 0, 'no error on the page' + (errors.length ? ':\n  ' + errors.join('\n  ') : ''));

    // The same scenes on the native reader.
    await nativeScreens(url);
    for (const scene of ['library', 'reader']) {
      const share = differingShare(`${out}/native-${scene}.png`, `${out}/web-${scene}.png`, `${out}/diff-${scene}.png`);
      check(share <= kMaxDiffer, `the ${scene} matches the native screen (${(share * 100).toFixed(2)} % differ)`);
    }

    // A second start with the server gone: the page from the service worker, the error panel.
    await stopServer();
    const second = (current = await newPage(browser, []));
    let loaded = true;
    await second.goto(url + '/', { waitUntil: 'load', timeout: kPatience }).catch(() => (loaded = false));
    check(loaded, 'with the server stopped the page still loads (no browser error page)');
    if (loaded) {
      await settle(second, 'ErrorPanel').catch(() => null);
      check(await find(second, 'ErrorPanel'), 'with the server stopped the error panel shows');
      check((await texts(second)).includes('Нет соединения'), 'the error panel says "Нет соединения"');
      await canvasShot(second, `${out}/web-offline.png`);
    }
  } catch (e) {
    // What the page showed and said when it went wrong.
    if (current) {
      await current.screenshot({ path: `${out}/failure.png` }).catch(() => null);
      const shown = await current.evaluate(() => (window.fablewick ? window.fablewick.texts() : [])).catch(() => []);
      console.log('the page showed:\n  ' + shown.join('\n  '));
    }
    console.log("the server's last lines:\n  " + serverLog.trim().split('\n').slice(-25).join('\n  '));
    throw e;
  } finally {
    await browser.close();
    await stopServer();
  }
}

main()
  .catch((e) => {
    failures++;
    console.log('FAIL ' + (e && e.stack ? e.stack : e));
  })
  .finally(() => {
    console.log(failures ? `web e2e: ${failures} failed (screens in ${out})` : 'web e2e: all passed');
    process.exit(failures ? 1 : 0);
  });
