// The AES-256 CTR generator the known-answer files were made with, over
// node's AES: init(48-byte seed), then bytes(n) as randombytes gives them.
'use strict';
const crypto = require('node:crypto');

function aes(key, block) {
  const c = crypto.createCipheriv('aes-256-ecb', key, null);
  c.setAutoPadding(false);
  return c.update(block);
}

// Adds one to the big-endian 16-byte counter.
function increment(v) {
  for (let i = 15; i >= 0; --i) {
    v[i] = (v[i] + 1) & 255;
    if (v[i] !== 0) return;
  }
}

class Drbg {
  constructor(seed) {
    this.key = Buffer.alloc(32);
    this.v = Buffer.alloc(16);
    this.update(seed);
  }
  update(provided) {
    const temp = Buffer.alloc(48);
    for (let j = 0; j < 3; ++j) {
      increment(this.v);
      aes(this.key, this.v).copy(temp, 16 * j);
    }
    if (provided) for (let i = 0; i < 48; ++i) temp[i] ^= provided[i];
    this.key = temp.subarray(0, 32);
    this.v = Buffer.from(temp.subarray(32, 48));
  }
  bytes(n) {
    const out = new Uint8Array(n);
    for (let at = 0; at < n; at += 16) {
      increment(this.v);
      out.set(aes(this.key, this.v).subarray(0, Math.min(16, n - at)), at);
    }
    this.update(null);
    return out;
  }
}

module.exports = { Drbg };
