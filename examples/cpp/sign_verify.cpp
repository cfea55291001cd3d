// Key pair, signature and verification through vorlan.hpp with both sets,
// and a batch of signatures verified on every core. Exits 0 when every step
// behaved as it should.
#include <cstdio>
#include <vector>

#include <vorlan/vorlan.hpp>

template <vorlan::parameter_set S>
int demonstrate() {
  int failures = 0;
  const auto report = [&](const char *step, vorlan::result got, vorlan::result want) {
    std::printf("%-14s %-28s %s\n", S::name, step, vorlan::describe(got));
    failures += got != want;
  };

  const auto keys = vorlan::generate_key_pair<S>();
  const auto message = vorlan::bytes_of("An example message");
  vorlan::signature<S> sig;
  report("sign", vorlan::sign(sig, message, keys.sk), vorlan::result::ok);
  report("verify", vorlan::verify(sig, message, keys.pk), vorlan::result::ok);
  report("verify, other message", vorlan::verify(sig, vorlan::bytes_of("Another message"), keys.pk),
         vorlan::result::bad_signature);

  const std::vector<vorlan::batch_item<S>> items(16, {message, &sig, &keys.pk});
  std::vector<vorlan::result> results(items.size());
  report("verify_batch", vorlan::verify_batch<S>(items, results), vorlan::result::ok);
  return failures;
}

int main() {
  std::printf("libvorlan %s\n", vorlan::version());
  const int failures = demonstrate<vorlan::p1>() + demonstrate<vorlan::p3>();
  std::printf("%s\n", failures == 0 ? "all steps as expected" : "FAILED");
  return failures == 0 ? 0 : 1;
}
