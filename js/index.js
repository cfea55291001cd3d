// Vorlan signatures over Uint8Array: the library compiled to WebAssembly
// (vorlan_wasm.js), wrapped. Each call copies its inputs into the module's
// memory, calls the library and copies the results out; every copy of a
// secret key, seed or rnd in the module's memory is zeroed before it is freed.
// Randomness (keypair and sign without seed or rnd) comes from the platform:
// the library's random source is getentropy, which Emscripten implements with
// crypto.getRandomValues (node's crypto in node).
(function (root, factory) {
  if (typeof module === 'object' && module.exports) module.exports = factory(require('./vorlan_wasm.js'));
  else root.vorlan = factory(root.createVorlanWasm);
})(typeof self !== 'undefined' ? self : this, function (createVorlanWasm) {
  'use strict';

  const SEED_BYTES = 32;
  const SETS = {
    'p-I': { prefix: '_vorlan_p1_', publicKey: 14880, secretKey: 5184, signature: 2848 },
    'p-III': { prefix: '_vorlan_p3_', publicKey: 39712, secretKey: 12352, signature: 6176 },
  };

  let wasm = null;
  const ready = createVorlanWasm().then((m) => {
    wasm = m;
  });

  function module_() {
    if (wasm === null) throw new Error('vorlan: the WebAssembly module is not loaded yet: await vorlan.ready first');
    return wasm;
  }

  function setOf(name) {
    const set = SETS[name];
    if (set === undefined) throw new RangeError(`vorlan: unknown parameter set ${JSON.stringify(name)} (use 'p-I' or 'p-III')`);
    return set;
  }

  function bytes(value, what) {
    if (!(value instanceof Uint8Array)) throw new TypeError(`vorlan: ${what} must be a Uint8Array`);
    return value;
  }

  function sized(value, what, length, setName) {
    bytes(value, what);
    if (value.length !== length) {
      throw new RangeError(`vorlan: ${what} must be ${length} bytes${setName ? ` for ${setName}` : ''}, got ${value.length}`);
    }
    return value;
  }

  // Runs body with buffers in the module's memory for each entry of sizes (a
  // number, or a Uint8Array copied in), zeroes every one of them afterwards
  // and frees them.
  function withBuffers(entries, body) {
    const m = module_();
    const pointers = [];
    try {
      for (const entry of entries) {
        const length = typeof entry === 'number' ? entry : entry.length;
        const p = m._malloc(Math.max(length, 1));
        if (p === 0) throw new Error('vorlan: out of WebAssembly memory');
        pointers.push([p, length]);
        if (typeof entry !== 'number') m.HEAPU8.set(entry, p);
      }
      return body(pointers.map(([p]) => p), m);
    } finally {
      for (const [p, length] of pointers) {
        m.HEAPU8.fill(0, p, p + length);
        m._free(p);
      }
    }
  }

  function copyOut(m, p, length) {
    return m.HEAPU8.slice(p, p + length);
  }

  function keypair(setName, seed) {
    const set = setOf(setName);
    const m = module_();
    if (seed !== undefined) sized(seed, 'seed', SEED_BYTES);
    const entries = [set.publicKey, set.secretKey];
    if (seed !== undefined) entries.push(seed);
    return withBuffers(entries, ([pk, sk, s]) => {
      const r = seed === undefined ? m[set.prefix + 'keypair'](pk, sk) : m[set.prefix + 'keypair_derand'](pk, sk, s);
      if (r !== 0) throw new Error(`vorlan: key generation failed (${r})`);
      return { publicKey: copyOut(m, pk, set.publicKey), secretKey: copyOut(m, sk, set.secretKey) };
    });
  }

  // The detached signature of message.
  function sign(setName, message, secretKey, rnd) {
    const set = setOf(setName);
    const m = module_();
    bytes(message, 'message');
    sized(secretKey, 'secretKey', set.secretKey, setName);
    if (rnd !== undefined) sized(rnd, 'rnd', SEED_BYTES);
    const entries = [set.signature, message, secretKey];
    if (rnd !== undefined) entries.push(rnd);
    return withBuffers(entries, ([sig, msg, sk, r32]) => {
      // Emscripten passes a uint64_t from JavaScript as two 32-bit halves, low first.
      const r = rnd === undefined
        ? m[set.prefix + 'signature'](sig, msg, message.length, 0, sk)
        : m[set.prefix + 'signature_derand'](sig, msg, message.length, 0, sk, r32);
      if (r !== 0) throw new Error(`vorlan: signing failed (${r})`);
      return copyOut(m, sig, set.signature);
    });
  }

  // The signed message: signature followed by the message, as open takes it.
  function signMessage(setName, message, secretKey, rnd) {
    const signature = sign(setName, message, secretKey, rnd);
    const out = new Uint8Array(signature.length + message.length);
    out.set(signature, 0);
    out.set(message, signature.length);
    return out;
  }

  // Whether signature is a valid signature of message under publicKey.
  function verify(setName, signature, message, publicKey) {
    const set = setOf(setName);
    const m = module_();
    sized(signature, 'signature', set.signature, setName);
    bytes(message, 'message');
    sized(publicKey, 'publicKey', set.publicKey, setName);
    return withBuffers([signature, message, publicKey], ([sig, msg, pk]) =>
      m[set.prefix + 'verify'](sig, msg, message.length, 0, pk) === 0);
  }

  // The message of a signed message that verifies under publicKey, else null.
  function open(setName, signedMessage, publicKey) {
    const set = setOf(setName);
    const m = module_();
    bytes(signedMessage, 'signedMessage');
    if (signedMessage.length < set.signature) {
      throw new RangeError(`vorlan: signedMessage must be at least ${set.signature} bytes for ${setName}, got ${signedMessage.length}`);
    }
    sized(publicKey, 'publicKey', set.publicKey, setName);
    return withBuffers([signedMessage.length, 8, signedMessage, publicKey], ([msg, mlen, sm, pk]) => {
      const r = m[set.prefix + 'open'](msg, mlen, sm, signedMessage.length, 0, pk);
      if (r !== 0) return null;
      const length = m.HEAPU8[mlen] | (m.HEAPU8[mlen + 1] << 8) | (m.HEAPU8[mlen + 2] << 16) | (m.HEAPU8[mlen + 3] << 24);
      return copyOut(m, msg, length >>> 0);
    });
  }

  // Zeroes a key (or any array) the caller holds, once it is no longer needed.
  function wipe(array) {
    bytes(array, 'array').fill(0);
  }

  const sizes = {};
  for (const [name, set] of Object.entries(SETS)) {
    sizes[name] = { publicKey: set.publicKey, secretKey: set.secretKey, signature: set.signature, seed: SEED_BYTES, rnd: SEED_BYTES };
  }

  // _module: the Emscripten module itself, for the package's tests.
  return { ready, sets: Object.keys(SETS), sizes, keypair, sign, signMessage, verify, open, wipe, _module: module_ };
});
