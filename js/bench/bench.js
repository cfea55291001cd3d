// Medians (and p10 .. p90) of key generation, signing and verification
// through the package in this JavaScript engine, per set, in microseconds.
// Usage: node bench/bench.js [iterations] (default 200; key pairs a quarter).
'use strict';
const vorlan = require('..');

function timed(count, call) {
  const times = [];
  for (let i = 0; i < count; ++i) {
    const t0 = process.hrtime.bigint();
    call(i);
    times.push(Number(process.hrtime.bigint() - t0) / 1000);
  }
  times.sort((a, b) => a - b);
  const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
  return `${at(0.5).toFixed(0).padStart(8)} us  (${at(0.1).toFixed(0)} .. ${at(0.9).toFixed(0)})`;
}

vorlan.ready.then(() => {
  const n = Number(process.argv[2] || 200);
  const message = new Uint8Array(32).fill(1);
  console.log(`node ${process.version}, WebAssembly (portable kernels); medians of ${n} signatures and verifications, ${Math.max(1, n >> 2)} key pairs`);
  for (const set of vorlan.sets) {
    const { publicKey, secretKey } = vorlan.keypair(set);
    const signature = vorlan.sign(set, message, secretKey);
    for (let i = 0; i < 10; ++i) vorlan.verify(set, signature, message, publicKey);  // warm-up
    console.log(`${set.padEnd(6)} keypair ${timed(Math.max(1, n >> 2), () => vorlan.keypair(set))}`);
    console.log(`${set.padEnd(6)} sign    ${timed(n, () => vorlan.sign(set, message, secretKey))}`);
    console.log(`${set.padEnd(6)} verify  ${timed(n, () => vorlan.verify(set, signature, message, publicKey))}`);
  }
});
