// Prints the stack each call of the C API needs, per parameter set, as a
// Markdown table (bytes).
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/stack_probe.hpp"
#include "lib/sets.hpp"

namespace {

using vorlan::lib::api_set;

// Keys, a message and its signatures, made once per set; each call below
// reads them and writes its outputs to separate buffers.
struct material {
  // Held by reference, so the set passed to the constructor must outlive this object.
  const api_set &set;
  std::vector<uint8_t> pk, sk, msg, sig, sm, out_pk, out_sk, out_sig, out_m;
  std::vector<uint64_t> prepared_pk, prepared_sk;  // words: aligned for a prepared key
  // The constructor's sign call sets smlen and the "open" entry reads it; the "sign" entry
  // rewrites sm and smlen together, so they stay a matching pair.
  uint64_t smlen = 0, out_len = 0;
  uint8_t seed[VORLAN_SEED_BYTES] = {1, 2, 3};
  int result = 0;

  // Members are initialised in declaration order, so msg must stay declared before sm and out_m,
  // which take their sizes from it. A prepared key of n bytes gets n / 8 + 1 words: 20 bytes give
  // 3 words (24 bytes), and 16 also give 3, one of them spare.
  explicit material(const api_set &s)
      : set(s), pk(s.public_key_bytes), sk(s.secret_key_bytes), msg(59, 0x42), sig(s.signature_bytes),
        sm(s.signature_bytes + msg.size()), out_pk(s.public_key_bytes), out_sk(s.secret_key_bytes),
        out_sig(s.signature_bytes), out_m(msg.size()), prepared_pk(s.prepared_public_key_bytes / 8 + 1),
        prepared_sk(s.prepared_secret_key_bytes / 8 + 1) {
    // The key pair comes first because every later step reads pk or sk. Results are ORed together,
    // so a failure here stays in result until main checks it.
    result |= s.keypair_derand(pk.data(), sk.data(), seed);
    result |= s.signature_derand(sig.data(), msg.data(), msg.size(), sk.data(), seed);
    result |= s.sign(sm.data(), &smlen, msg.data(), msg.size(), sk.data());
    result |= s.public_key_prepare(public_prepared(), pk.data());
    result |= s.secret_key_prepare(secret_prepared(), sk.data());
  }
  uint8_t *public_prepared() { return reinterpret_cast<uint8_t *>(prepared_pk.data()); }
  uint8_t *secret_prepared() { return reinterpret_cast<uint8_t *>(prepared_sk.data()); }
};

struct measured_call {
  const char *name;
  int (*step)(material &);
};

// Each lambda captures nothing, which lets it convert to the plain function pointer in step; all
// its state comes through the material.
const measured_call calls[] = {
    {"keypair", [](material &x) { return x.set.keypair(x.out_pk.data(), x.out_sk.data()); }},
    {"keypair_derand", [](material &x) { return x.set.keypair_derand(x.out_pk.data(), x.out_sk.data(), x.seed); }},
    {"sign", [](material &x) { return x.set.sign(x.sm.data(), &x.smlen, x.msg.data(), x.msg.size(), x.sk.data()); }},
    {"open", [](material &x) { return x.set.open(x.out_m.data(), &x.out_len, x.sm.data(), x.smlen, x.pk.data()); }},
    {"signature",
     [](material &x) { return x.set.signature(x.out_sig.data(), x.msg.data(), x.msg.size(), x.sk.data()); }},
    {"signature_derand",
     [](material &x) {
       return x.set.signature_derand(x.out_sig.data(), x.msg.data(), x.msg.size(), x.sk.data(), x.seed);
     }},
    {"verify", [](material &x) { return x.set.verify(x.sig.data(), x.msg.data(), x.msg.size(), x.pk.data()); }},
    {"verify_stream",
     [](material &x) {
       struct whole {
         const uint8_t *m;
         size_t len;
       } w{x.msg.data(), x.msg.size()};
       // The first call hands out the whole message, 59 bytes, and sets the remaining length to 0,
       // so a further call yields an empty chunk.
       const auto next = [](void *c, const uint8_t **chunk, size_t *len) {
         whole &p = *static_cast<whole *>(c);
         *chunk = p.m;
         *len = p.len;
         p.len = 0;
         return 0;
       };
       return x.set.verify_stream(x.sig.data(), next, &w, x.pk.data());
     }},
    {"public_key_from_secret", [](material &x) { return x.set.public_key_from_secret(x.out_pk.data(), x.sk.data()); }},
    {"verify_batch (caller's thread)",
     [](material &x) {
       // A batch of one: the addresses of these locals serve as the one-element arrays that
       // verify_batch takes.
       const uint8_t *sig = x.sig.data(), *msg = x.msg.data(), *pk = x.pk.data();
       const uint64_t mlen = x.msg.size();
       int r = 0;
       return x.set.verify_batch(1, &sig, &msg, &mlen, &pk, &r, 1) | r;
     }},
    {"public_key_prepare", [](material &x) { return x.set.public_key_prepare(x.public_prepared(), x.pk.data()); }},
    {"verify_prepared",
     [](material &x) { return x.set.verify_prepared(x.public_prepared(), x.sig.data(), x.msg.data(), x.msg.size()); }},
    {"secret_key_prepare", [](material &x) { return x.set.secret_key_prepare(x.secret_prepared(), x.sk.data()); }},
    {"signature_prepared",
     [](material &x) {
       return x.set.signature_prepared(x.secret_prepared(), x.out_sig.data(), x.msg.data(), x.msg.size());
     }},
};

// One call of one set, as the stack probe runs it.
struct measurement {
  material *m;
  const measured_call *c;
};

// The probe passes a single pointer to the code it runs, so the material and the call travel
// together in job. If its thread cannot be started it returns 0, which is printed as it is.
std::size_t stack_of(material &m, const measured_call &c) {
  measurement job{&m, &c};
  return vorlan::lib::stack_bytes_used(
      [](void *p) {
        const auto &j = *static_cast<const measurement *>(p);
        j.m->result |= j.c->step(*j.m);
      },
      &job);
}

}  // namespace

int main() {
  std::vector<material> sets;
  // Growing the vector moves earlier materials, but their buffers stay where they are on the heap,
  // and the prepared-key pointers are derived afresh on each use.
  for (const api_set &s : vorlan::lib::api_sets) sets.emplace_back(s);
  std::printf("| call |");
  for (const material &m : sets) std::printf(" %s |", m.set.name);
  std::printf("\n|---|");
  for (size_t i = 0; i < sets.size(); ++i) std::printf("---:|");
  std::printf("\n");
  for (const measured_call &c : calls) {
    std::printf("| %s |", c.name);
    for (material &m : sets) std::printf(" %zu |", stack_of(m, c));
    std::printf("\n");
  }
  // Wiped only after the last measurement has used the prepared keys, and before the check below,
  // so the failure return is covered too.
  for (material &m : sets) m.set.prepared_secret_key_wipe(m.secret_prepared());
  for (const material &m : sets) {
    if (m.result != 0) {
      std::fprintf(stderr, "a call of %s failed\n", m.set.name);
      return 1;
    }
  }
  return 0;
}
