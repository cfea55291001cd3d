// Vorlan beside the signatures a reader would use instead: ML-DSA-44/65/87
// and Ed25519 of an OpenSSL that has them (3.5 or later), key generation,
// signing and verification, in one process. Vorlan runs through the library's
// C API on the kernel set this processor picks; OpenSSL through EVP.
//
// Every round times each case once (case order rotating from round to round),
// so drift in clock speed or load hits all alike; median counter ticks with
// the 10th and 90th percentiles. Two key forms:
//   bytes  the key as its encoding, decoded in the call: Vorlan's plain calls,
//          OpenSSL's EVP_PKEY made from the raw key for the call and freed
//   held   the key decoded once: Vorlan's prepared keys, OpenSSL's EVP_PKEY
// Markdown on stdout.
//
//   vorlan_peer_bench [rounds]   (default 1000, after 50 untimed)
#include <openssl/evp.h>
#include <openssl/opensslv.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/cycle_stats.hpp"
#include "bench/fill_bytes.hpp"
#include "lib/sets.hpp"

#if OPENSSL_VERSION_NUMBER < 0x30500000L
#error "vorlan_peer_bench needs the headers of OpenSSL 3.5 or later (ML-DSA)"
#endif

namespace {

using vorlan::bench::fill;
using vorlan::lib::api_set;

constexpr int key_count = 8;       // round i uses key i % key_count
constexpr int message_count = 64;  // and message i % message_count
constexpr size_t message_bytes = 64;

[[noreturn]] void fail(const std::string &scheme, const char *what) {
  std::fprintf(stderr, "vorlan_peer_bench: %s: %s failed\n", scheme.c_str(), what);
  std::exit(1);
}

enum class key_form { bytes, held };

// One scheme's calls on round i's key and message. Each call that fails ends
// the run: a figure of a failing call would mean nothing.
class scheme {
 public:
  virtual ~scheme() = default;
  virtual std::string name() const = 0;
  virtual void keygen(int i) = 0;
  virtual void sign(int i, key_form form) = 0;
  virtual void verify(int i, key_form form) = 0;
  virtual size_t public_key_bytes() const = 0;
  virtual size_t secret_key_bytes() const = 0;
  virtual size_t signature_bytes() const = 0;
};

const uint8_t *message(int i) {
  static const std::vector<uint8_t> all = [] {
    std::vector<uint8_t> m(message_bytes * message_count);
    fill(m.data(), m.size(), 7);
    return m;
  }();
  return &all[message_bytes * size_t(i % message_count)];
}

// A prepared key's buffer: malloc'd memory meets VORLAN_PREPARED_ALIGNMENT.
struct prepared_buffer {
  std::unique_ptr<uint64_t[]> words;
  explicit prepared_buffer(size_t bytes) : words(new uint64_t[bytes / 8 + 1]) {}
  uint8_t *data() const { return reinterpret_cast<uint8_t *>(words.get()); }
};

// Vorlan-p-I or Vorlan-p-III through the C API. Signing is derandomised with
// an rnd of the round, so both key forms make the same attempts.
class vorlan_scheme final : public scheme {
 public:
  explicit vorlan_scheme(const api_set &s)
      : s_(s), pk_(s.public_key_bytes * key_count), sk_(s.secret_key_bytes * key_count),
        sigs_(s.signature_bytes * message_count), out_(s.signature_bytes), scratch_pk_(s.public_key_bytes),
        scratch_sk_(s.secret_key_bytes) {
    for (int k = 0; k < key_count; ++k) {
      uint8_t seed[VORLAN_SEED_BYTES];
      fill(seed, sizeof seed, 100 + k);
      check(s.keypair_derand(pk(k), sk(k), seed), "keypair_derand");
      pub_.emplace_back(s.prepared_public_key_bytes);
      sec_.emplace_back(s.prepared_secret_key_bytes);
      check(s.public_key_prepare(pub_.back().data(), pk(k)), "public_key_prepare");
      check(s.secret_key_prepare(sec_.back().data(), sk(k)), "secret_key_prepare");
    }
    for (int i = 0; i < message_count; ++i) {
      uint8_t rnd[VORLAN_SEED_BYTES];
      fill(rnd, sizeof rnd, 200 + i);
      check(s.signature_derand(sig(i), message(i), message_bytes, sk(i % key_count), rnd), "signature_derand");
    }
  }
  ~vorlan_scheme() override {
    for (prepared_buffer &b : sec_) s_.prepared_secret_key_wipe(b.data());
  }

  std::string name() const override { return s_.name; }
  void keygen(int i) override {
    uint8_t seed[VORLAN_SEED_BYTES];
    fill(seed, sizeof seed, 1000 + i);
    check(s_.keypair_derand(scratch_pk_.data(), scratch_sk_.data(), seed), "keypair_derand");
  }
  void sign(int i, key_form form) override {
    uint8_t rnd[VORLAN_SEED_BYTES];
    fill(rnd, sizeof rnd, 5000 + i);
    const int k = i % key_count;
    check(form == key_form::bytes
              ? s_.signature_derand(out_.data(), message(i), message_bytes, sk(k), rnd)
              : s_.signature_prepared_derand(sec_[k].data(), out_.data(), message(i), message_bytes, rnd),
          "signature");
  }
  void verify(int i, key_form form) override {
    const int m = i % message_count, k = m % key_count;
    check(form == key_form::bytes ? s_.verify(sig(m), message(m), message_bytes, pk(k))
                                  : s_.verify_prepared(pub_[k].data(), sig(m), message(m), message_bytes),
          "verify");
  }
  size_t public_key_bytes() const override { return s_.public_key_bytes; }
  size_t secret_key_bytes() const override { return s_.secret_key_bytes; }
  size_t signature_bytes() const override { return s_.signature_bytes; }

 private:
  void check(int r, const char *what) const {
    if (r != VORLAN_OK) fail(s_.name, what);
  }
  uint8_t *pk(int k) { return &pk_[s_.public_key_bytes * size_t(k)]; }
  uint8_t *sk(int k) { return &sk_[s_.secret_key_bytes * size_t(k)]; }
  uint8_t *sig(int i) { return &sigs_[s_.signature_bytes * size_t(i)]; }

  const api_set &s_;
  std::vector<uint8_t> pk_, sk_, sigs_, out_, scratch_pk_, scratch_sk_;
  std::vector<prepared_buffer> pub_, sec_;
};

struct pkey_free {
  void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct pkey_ctx_free {
  void operator()(EVP_PKEY_CTX *c) const { EVP_PKEY_CTX_free(c); }
};
struct md_ctx_free {
  void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};
using pkey_ptr = std::unique_ptr<EVP_PKEY, pkey_free>;

// An OpenSSL signature by its key type name ("ML-DSA-44", "ED25519"), one-shot
// EVP_DigestSign and EVP_DigestVerify (no digest: both schemes take the
// message whole), the context reused from call to call.
class openssl_scheme final : public scheme {
 public:
  openssl_scheme(const char *type, const char *shown) : type_(type), shown_(shown), md_(EVP_MD_CTX_new()) {
    gen_.reset(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
    if (!gen_ || !md_ || EVP_PKEY_keygen_init(gen_.get()) <= 0) fail(shown_, "EVP_PKEY_keygen_init");
    for (int k = 0; k < key_count; ++k) {
      keys_.emplace_back(generate());
      raw_pk_.push_back(raw(keys_.back().get(), EVP_PKEY_get_raw_public_key));
      raw_sk_.push_back(raw(keys_.back().get(), EVP_PKEY_get_raw_private_key));
    }
    signature_bytes_ = size_t(EVP_PKEY_get_size(keys_[0].get()));
    out_.resize(signature_bytes_);
    for (int i = 0; i < message_count; ++i) {
      sigs_.emplace_back(signature_bytes_);
      size_t len = sigs_.back().size();
      sign_with(keys_[size_t(i % key_count)].get(), message(i), sigs_.back().data(), &len);
      sigs_.back().resize(len);
    }
  }

  std::string name() const override { return shown_; }
  void keygen(int) override { (void)generate(); }
  void sign(int i, key_form form) override {
    const size_t k = size_t(i % key_count);
    size_t len = out_.size();
    if (form == key_form::held) {
      sign_with(keys_[k].get(), message(i), out_.data(), &len);
      return;
    }
    const pkey_ptr key(EVP_PKEY_new_raw_private_key_ex(nullptr, type_, nullptr, raw_sk_[k].data(), raw_sk_[k].size()));
    if (!key) fail(shown_, "EVP_PKEY_new_raw_private_key_ex");
    sign_with(key.get(), message(i), out_.data(), &len);
  }
  void verify(int i, key_form form) override {
    const size_t m = size_t(i % message_count), k = m % key_count;
    if (form == key_form::held) {
      verify_with(keys_[k].get(), m);
      return;
    }
    const pkey_ptr key(EVP_PKEY_new_raw_public_key_ex(nullptr, type_, nullptr, raw_pk_[k].data(), raw_pk_[k].size()));
    if (!key) fail(shown_, "EVP_PKEY_new_raw_public_key_ex");
    verify_with(key.get(), m);
  }
  size_t public_key_bytes() const override { return raw_pk_[0].size(); }
  size_t secret_key_bytes() const override { return raw_sk_[0].size(); }
  size_t signature_bytes() const override { return signature_bytes_; }

 private:
  pkey_ptr generate() {
    EVP_PKEY *key = nullptr;
    if (EVP_PKEY_generate(gen_.get(), &key) <= 0) fail(shown_, "EVP_PKEY_generate");
    return pkey_ptr(key);
  }
  std::vector<uint8_t> raw(EVP_PKEY *key, int (*get)(const EVP_PKEY *, unsigned char *, size_t *)) const {
    size_t len = 0;
    if (get(key, nullptr, &len) <= 0) fail(shown_, "EVP_PKEY_get_raw_*_key");
    std::vector<uint8_t> out(len);
    if (get(key, out.data(), &len) <= 0) fail(shown_, "EVP_PKEY_get_raw_*_key");
    out.resize(len);
    return out;
  }
  void sign_with(EVP_PKEY *key, const uint8_t *m, uint8_t *sig, size_t *len) {
    if (EVP_MD_CTX_reset(md_.get()) <= 0 ||
        EVP_DigestSignInit_ex(md_.get(), nullptr, nullptr, nullptr, nullptr, key, nullptr) <= 0 ||
        EVP_DigestSign(md_.get(), sig, len, m, message_bytes) <= 0)
      fail(shown_, "EVP_DigestSign");
  }
  void verify_with(EVP_PKEY *key, size_t m) {
    if (EVP_MD_CTX_reset(md_.get()) <= 0 ||
        EVP_DigestVerifyInit_ex(md_.get(), nullptr, nullptr, nullptr, nullptr, key, nullptr) <= 0 ||
        EVP_DigestVerify(md_.get(), sigs_[m].data(), sigs_[m].size(), message(int(m)), message_bytes) != 1)
      fail(shown_, "EVP_DigestVerify");
  }

  const char *type_;
  std::string shown_;
  std::unique_ptr<EVP_MD_CTX, md_ctx_free> md_;
  std::unique_ptr<EVP_PKEY_CTX, pkey_ctx_free> gen_;
  std::vector<pkey_ptr> keys_;
  std::vector<std::vector<uint8_t>> raw_pk_, raw_sk_, sigs_;
  std::vector<uint8_t> out_;
  size_t signature_bytes_ = 0;
};

enum class operation { keygen, sign, verify };
const char *operation_name(operation op) {
  return op == operation::keygen ? "keygen" : op == operation::sign ? "sign" : "verify";
}

struct timed_case {
  operation op;
  key_form form;
  scheme *s;
  std::vector<uint64_t> ticks;

  void run(int i) const {
    if (op == operation::keygen) {
      s->keygen(i);
    } else if (op == operation::sign) {
      s->sign(i, form);
    } else {
      s->verify(i, form);
    }
  }
  std::string form_name() const { return op == operation::keygen ? "-" : form == key_form::bytes ? "bytes" : "held"; }
};

uint64_t now_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

// The counter's ticks per microsecond, over 200 ms of the monotonic clock.
double ticks_per_us() {
  const uint64_t t0 = now_ns(), c0 = vorlan::cpucycles();
  while (now_ns() - t0 < 200000000u) {
  }
  return double(vorlan::cpucycles() - c0) / (double(now_ns() - t0) / 1000.0);
}

// The median of a case, or 0 if there is no such case.
double median_of(const std::vector<timed_case> &cases, operation op, key_form form, const std::string &name) {
  for (const timed_case &c : cases)
    if (c.op == op && (op == operation::keygen || c.form == form) && c.s->name() == name)
      return double(vorlan::bench::spread_of(c.ticks).median);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  const int rounds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 1000;
  constexpr int warm_up = 50;
  std::vector<std::unique_ptr<scheme>> schemes;
  for (const api_set &s : vorlan::lib::api_sets) schemes.push_back(std::make_unique<vorlan_scheme>(s));
  schemes.push_back(std::make_unique<openssl_scheme>("ML-DSA-44", "ML-DSA-44"));
  schemes.push_back(std::make_unique<openssl_scheme>("ML-DSA-65", "ML-DSA-65"));
  schemes.push_back(std::make_unique<openssl_scheme>("ML-DSA-87", "ML-DSA-87"));
  schemes.push_back(std::make_unique<openssl_scheme>("ED25519", "Ed25519"));

  std::vector<timed_case> cases;
  for (operation op : {operation::keygen, operation::sign, operation::verify})
    for (key_form form : {key_form::bytes, key_form::held}) {
      if (op == operation::keygen && form == key_form::held) continue;
      for (const std::unique_ptr<scheme> &s : schemes) cases.push_back({op, form, s.get(), {}});
    }
  const double rate = ticks_per_us();
  for (int i = -warm_up; i < rounds; ++i)
    for (size_t j = 0; j < cases.size(); ++j) {
      timed_case &c = cases[(j + size_t(i + warm_up)) % cases.size()];
      const uint64_t t = vorlan::bench::cycles_of([&] { c.run(i + warm_up); });
      if (i >= 0) c.ticks.push_back(t);
    }

  std::printf(
      "Counter: %s, %.0f ticks per microsecond. %s. Median of %d rounds after %d untimed, "
      "each case once a round; %zu-byte messages.\n\n",
      vorlan::cpucycles_source(), rate, OpenSSL_version(OPENSSL_VERSION), rounds, warm_up, message_bytes);
  std::printf("| operation | key | scheme | cycles (p10 .. p90) | µs |\n|---|---|---|---:|---:|\n");
  for (const timed_case &c : cases) {
    const vorlan::bench::spread d = vorlan::bench::spread_of(c.ticks);
    std::printf("| %s | %s | %s | %llu (%llu .. %llu) | %.1f |\n", operation_name(c.op), c.form_name().c_str(),
                c.s->name().c_str(), static_cast<unsigned long long>(d.median), static_cast<unsigned long long>(d.p10),
                static_cast<unsigned long long>(d.p90), double(d.median) / rate);
  }

  // Vorlan's median over the peer's, the rows of the table above.
  struct pair {
    const char *vorlan, *peer;
  };
  const pair pairs[] = {{"Vorlan-p-I", "ML-DSA-44"},
                        {"Vorlan-p-III", "ML-DSA-65"},
                        {"Vorlan-p-III", "ML-DSA-87"},
                        {"Vorlan-p-I", "Ed25519"}};
  std::printf("\n| operation | key |");
  for (const pair &p : pairs) std::printf(" %s ÷ %s |", p.vorlan, p.peer);
  std::printf("\n|---|---|");
  for (size_t j = 0; j < std::size(pairs); ++j) std::printf("---:|");
  std::printf("\n");
  for (const timed_case &c : cases) {
    if (c.s != schemes[0].get()) continue;  // one line per operation and key form
    std::printf("| %s | %s |", operation_name(c.op), c.form_name().c_str());
    for (const pair &p : pairs)
      std::printf(" %.2f |", median_of(cases, c.op, c.form, p.vorlan) / median_of(cases, c.op, c.form, p.peer));
    std::printf("\n");
  }

  std::printf("\n| scheme | public key bytes | secret key bytes | signature bytes |\n|---|---:|---:|---:|\n");
  for (const std::unique_ptr<scheme> &s : schemes)
    std::printf("| %s | %zu | %zu | %zu |\n", s->name().c_str(), s->public_key_bytes(), s->secret_key_bytes(),
                s->signature_bytes());
  return 0;
}
