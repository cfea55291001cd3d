// Opens page/verify.html in headless Chromium and passes when the page reports
// VERIFIED. CHROMIUM names the browser (default chromium).
'use strict';
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vorlan-chromium-'));
const args = ['--headless', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
              '--disable-sync', '--no-first-run', `--user-data-dir=${profile}`, '--virtual-time-budget=20000',
              '--dump-dom', 'file://' + path.join(__dirname, 'verify.html')];
if (process.getuid && process.getuid() === 0) args.unshift('--no-sandbox');
let dom;
try {
  dom = execFileSync(process.env.CHROMIUM || 'chromium', args, { encoding: 'utf8', timeout: 120000, stdio: ['ignore', 'pipe', 'ignore'] });
} finally {
  fs.rmSync(profile, { recursive: true, force: true });
}
const result = /<p id="result">([^<]*)<\/p>/.exec(dom);
console.log(`page: ${result ? result[1] : 'no result'}`);
process.exit(result && result[1] === 'VERIFIED' ? 0 : 1);
