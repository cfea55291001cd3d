// The package's calls: randomized and deterministic forms, refusals, length
// errors, and that no secret is left in the module's memory.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const vorlan = require('..');

const message = new TextEncoder().encode('a message to sign');

test('the sizes are the library\'s', () => {
  assert.deepStrictEqual(vorlan.sets, ['p-I', 'p-III']);
  assert.deepStrictEqual(vorlan.sizes['p-I'], { publicKey: 14880, secretKey: 5184, signature: 2848, seed: 32, rnd: 32 });
  assert.deepStrictEqual(vorlan.sizes['p-III'], { publicKey: 39712, secretKey: 12352, signature: 6176, seed: 32, rnd: 32 });
});

for (const set of ['p-I', 'p-III']) {
  const size = vorlan.sizes[set];

  test(`${set}: random key pairs and signatures verify, and differ each time`, async () => {
    await vorlan.ready;
    const a = vorlan.keypair(set), b = vorlan.keypair(set);
    assert.strictEqual(a.publicKey.length, size.publicKey);
    assert.strictEqual(a.secretKey.length, size.secretKey);
    assert.notDeepStrictEqual(a.publicKey, b.publicKey);
    const s1 = vorlan.sign(set, message, a.secretKey), s2 = vorlan.sign(set, message, a.secretKey);
    assert.notDeepStrictEqual(s1, s2);
    assert.strictEqual(vorlan.verify(set, s1, message, a.publicKey), true);
    assert.strictEqual(vorlan.verify(set, s2, message, a.publicKey), true);
    assert.strictEqual(vorlan.verify(set, s1, message, b.publicKey), false);
    assert.strictEqual(vorlan.verify(set, s1, message.subarray(1), a.publicKey), false);
    const flipped = Uint8Array.from(s1);
    flipped[100] ^= 1;
    assert.strictEqual(vorlan.verify(set, flipped, message, a.publicKey), false);
  });

  test(`${set}: the deterministic forms repeat; open returns the message or null`, async () => {
    await vorlan.ready;
    const seed = new Uint8Array(32).fill(7), rnd = new Uint8Array(32).fill(9);
    const k1 = vorlan.keypair(set, seed), k2 = vorlan.keypair(set, seed);
    assert.deepStrictEqual(k1, k2);
    assert.notDeepStrictEqual(vorlan.keypair(set, new Uint8Array(32).fill(8)).publicKey, k1.publicKey);
    const sm = vorlan.signMessage(set, message, k1.secretKey, rnd);
    assert.deepStrictEqual(sm, vorlan.signMessage(set, message, k1.secretKey, rnd));
    assert.deepStrictEqual(sm.subarray(0, size.signature), vorlan.sign(set, message, k1.secretKey, rnd));
    assert.deepStrictEqual(vorlan.open(set, sm, k1.publicKey), message);
    const empty = vorlan.signMessage(set, new Uint8Array(0), k1.secretKey, rnd);
    assert.deepStrictEqual(vorlan.open(set, empty, k1.publicKey), new Uint8Array(0));
    const altered = Uint8Array.from(sm);
    altered[altered.length - 1] ^= 1;
    assert.strictEqual(vorlan.open(set, altered, k1.publicKey), null);
  });

  test(`${set}: wrong lengths and types are refused with the length wanted`, async () => {
    await vorlan.ready;
    const { publicKey, secretKey } = vorlan.keypair(set, new Uint8Array(32));
    const sig = vorlan.sign(set, message, secretKey);
    const cases = [
      [() => vorlan.keypair(set, new Uint8Array(31)), RangeError, /seed must be 32 bytes, got 31/],
      [() => vorlan.sign(set, message, secretKey.subarray(1)), RangeError, new RegExp(`secretKey must be ${size.secretKey} bytes for ${set}, got ${size.secretKey - 1}`)],
      [() => vorlan.sign(set, message, secretKey, new Uint8Array(33)), RangeError, /rnd must be 32 bytes, got 33/],
      [() => vorlan.verify(set, sig.subarray(1), message, publicKey), RangeError, /signature must be/],
      [() => vorlan.verify(set, sig, message, publicKey.subarray(1)), RangeError, /publicKey must be/],
      [() => vorlan.open(set, sig.subarray(1), publicKey), RangeError, /signedMessage must be at least/],
      [() => vorlan.sign(set, 'text', secretKey), TypeError, /message must be a Uint8Array/],
      [() => vorlan.keypair('p-II'), RangeError, /unknown parameter set/],
    ];
    for (const [call, type, text] of cases) assert.throws(call, (e) => e instanceof type && text.test(e.message));
  });
}

// Secret keys, seeds and rnd copied into the module's memory are zeroed before
// they are freed: after the calls no stretch of the key is left anywhere in
// the module's memory. The control finds a key deliberately left there.
test('no secret key, seed or rnd stays in the module\'s memory', async () => {
  await vorlan.ready;
  const heapHas = (needle) => Buffer.from(heap()).indexOf(Buffer.from(needle)) !== -1;
  const seed = Uint8Array.from({ length: 32 }, (_, i) => 200 - i);
  const rnd = Uint8Array.from({ length: 32 }, (_, i) => 100 + i);
  for (const set of ['p-I', 'p-III']) {
    const { publicKey, secretKey } = vorlan.keypair(set, seed);
    vorlan.sign(set, message, secretKey, rnd);
    vorlan.sign(set, message, secretKey);
    assert.strictEqual(heapHas(secretKey.subarray(0, 64)), false, `${set}: the secret key`);
    assert.strictEqual(heapHas(secretKey.subarray(secretKey.length - 64)), false, `${set}: the secret key's end`);
    assert.strictEqual(heapHas(seed), false, `${set}: the seed`);
    assert.strictEqual(heapHas(rnd), false, `${set}: rnd`);
    assert.strictEqual(heapHas(publicKey.subarray(0, 64)), false, `${set}: the public key`);
  }
  // The control: the search sees what is there.
  const m = vorlan._module();
  const p = m._malloc(64);
  m.HEAPU8.set(seed, p);
  assert.strictEqual(heapHas(seed), true);
  m.HEAPU8.fill(0, p, p + 64);
  m._free(p);
});

function heap() {
  return vorlan._module().HEAPU8;
}

test('wipe zeroes a key', () => {
  const key = new Uint8Array(32).fill(5);
  vorlan.wipe(key);
  assert.deepStrictEqual(key, new Uint8Array(32));
  assert.throws(() => vorlan.wipe([1, 2]), TypeError);
});
