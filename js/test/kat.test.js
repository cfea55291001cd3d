// Every record of both shipped known-answer files through the package: the key
// pair from the seed the generator draws, the signed message from its rnd, and
// open giving the message back. VORLAN_KAT_DIR names the KAT folder.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const vorlan = require('..');
const { Drbg } = require('./drbg.js');

const katDir = process.env.VORLAN_KAT_DIR || path.join(__dirname, '..', '..', '..', '..', '..', 'KAT');

function records(set) {
  const text = fs.readFileSync(path.join(katDir, `PQCsignKAT_Vorlan-${set}.rsp`), 'latin1');
  const out = [];
  let current = null;
  for (const line of text.split('\n')) {
    const match = /^(\w+) = (.*)$/.exec(line.trim());
    if (!match) continue;
    if (match[1] === 'count') out.push((current = {}));
    current[match[1]] = match[2];
  }
  return out;
}

const hex = (s) => Uint8Array.from(Buffer.from(s, 'hex'));

for (const set of ['p-I', 'p-III']) {
  test(`known answers of Vorlan-${set}`, async () => {
    await vorlan.ready;
    const all = records(set);
    assert.strictEqual(all.length, 100);
    for (const r of all) {
      const drbg = new Drbg(hex(r.seed));
      const { publicKey, secretKey } = vorlan.keypair(set, drbg.bytes(32));
      assert.strictEqual(Buffer.from(publicKey).toString('hex').toUpperCase(), r.pk, `pk of record ${r.count}`);
      assert.strictEqual(Buffer.from(secretKey).toString('hex').toUpperCase(), r.sk, `sk of record ${r.count}`);
      const msg = hex(r.msg);
      const sm = vorlan.signMessage(set, msg, secretKey, drbg.bytes(32));
      assert.strictEqual(Buffer.from(sm).toString('hex').toUpperCase(), r.sm, `sm of record ${r.count}`);
      assert.deepStrictEqual(vorlan.open(set, sm, publicKey), msg);
    }
  });
}
