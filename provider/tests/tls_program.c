/* A TLS 1.3 handshake through libssl, as an application makes one, with the
 * vorlan provider loaded into a library context of the program's own (not
 * the default one): a client and a server in one process, their records
 * passed through memory buffers (no network). It prints the signature
 * scheme the server signed with, the bytes each side sent, and with --bench
 * N the median time of N handshakes.
 *
 * Usage: tls_program MODULE_DIR SERVER_CHAIN SERVER_KEY CA_FILE [options]
 *   --sigalgs LIST       both sides offer and accept only these schemes
 *   --client CHAIN KEY   the client authenticates with this certificate too
 *   --max-cert-list N    both sides take certificate lists of up to N bytes
 *   --bench N            N handshakes, the median time printed
 * Exit status: 0 when every handshake completed and both sides verified
 * their peer, 1 otherwise (with OpenSSL's errors on stderr). */
#define _POSIX_C_SOURCE 199309L
#include <openssl/err.h>
#include <openssl/provider.h>
#include <openssl/ssl.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

struct options {
  const char *server_chain, *server_key, *ca_file;
  const char *sigalgs;
  const char *client_chain, *client_key;
  long max_cert_list;
  int rounds;
};

struct traffic {
  size_t client_sent, server_sent;
};

/* Reports a failure with the errors queued so far (both ends share this
 * thread's queue, so each end's are printed as soon as its call fails);
 * returns 1, "stop". */
static int fail(const char *what) {
  fprintf(stderr, "tls_program: %s\n", what);
  ERR_print_errors_fp(stderr);
  return 1;
}

/* The settings both ends share: TLS 1.3 only, the peer verified against the CA. */
static SSL_CTX *new_ctx(OSSL_LIB_CTX *libctx, const struct options *o, int server) {
  SSL_CTX *ctx = SSL_CTX_new_ex(libctx, NULL, server ? TLS_server_method() : TLS_client_method());
  if (ctx == NULL) return NULL;
  int ok = SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION) && SSL_CTX_load_verify_file(ctx, o->ca_file);
  if (ok && o->sigalgs != NULL) ok = SSL_CTX_set1_sigalgs_list(ctx, o->sigalgs);
  if (ok && o->max_cert_list > 0) SSL_CTX_set_max_cert_list(ctx, o->max_cert_list);
  /* The chain sent is the chain file, not one libssl completes from the CA file. */
  SSL_CTX_set_mode(ctx, SSL_MODE_NO_AUTO_CHAIN);
  const char *chain = server ? o->server_chain : o->client_chain;
  const char *key = server ? o->server_key : o->client_key;
  if (ok && chain != NULL)
    ok = SSL_CTX_use_certificate_chain_file(ctx, chain) == 1 &&
         SSL_CTX_use_PrivateKey_file(ctx, key, SSL_FILETYPE_PEM) == 1 && SSL_CTX_check_private_key(ctx) == 1;
  int verify = SSL_VERIFY_PEER;
  if (server && o->client_chain != NULL) verify |= SSL_VERIFY_FAIL_IF_NO_PEER_CERT;
  if (server && o->client_chain == NULL) verify = SSL_VERIFY_NONE;
  SSL_CTX_set_verify(ctx, verify, NULL);
  if (!ok) {
    SSL_CTX_free(ctx);
    return NULL;
  }
  return ctx;
}

/* Moves what one side wrote to the other side's input; returns the bytes moved. */
static size_t pass_records(BIO *from, BIO *to) {
  char buf[16384];
  size_t moved = 0;
  int n;
  while ((n = BIO_read(from, buf, sizeof buf)) > 0) {
    BIO_write(to, buf, n);
    moved += (size_t)n;
  }
  return moved;
}

static SSL *new_end(SSL_CTX *ctx, BIO **in, BIO **out) {
  SSL *ssl = SSL_new(ctx);
  *in = BIO_new(BIO_s_mem());
  *out = BIO_new(BIO_s_mem());
  if (ssl == NULL || *in == NULL || *out == NULL) {
    SSL_free(ssl);
    BIO_free(*in);
    BIO_free(*out);
    return NULL;
  }
  BIO_set_mem_eof_return(*in, -1); /* empty means "wait for more", not end of stream */
  BIO_up_ref(*in);
  BIO_up_ref(*out);
  SSL_set_bio(ssl, *in, *out);
  return ssl;
}

/* The key type the peer signed CertificateVerify with (3.0's call, so that
 * the program builds against either version's headers). */
static const char *signature_type(SSL *ssl) {
  int nid = NID_undef;
  if (!SSL_get_peer_signature_type_nid(ssl, &nid) || nid == NID_undef) return "(none)";
  return OBJ_nid2sn(nid);
}

static int done(int r, SSL *ssl) { return r == 1 || SSL_get_error(ssl, r) != SSL_ERROR_WANT_READ; }

/* One handshake, both ends stepped in turn until each has finished (or one failed). */
static int handshake(SSL_CTX *client_ctx, SSL_CTX *server_ctx, struct traffic *t, int report) {
  BIO *cin, *cout, *sin, *sout;
  SSL *client = new_end(client_ctx, &cin, &cout);
  SSL *server = new_end(server_ctx, &sin, &sout);
  int ok = client != NULL && server != NULL;
  int rc = 0, rs = 0, stuck = 0;
  /* Each end's state is asked right after its call: passing records on
   * clears the retry flags SSL_get_error reads. */
  for (int turn = 0; ok && !stuck && turn < 32 && !(rc == 1 && rs == 1); ++turn) {
    if (rc != 1) {
      rc = SSL_connect(client);
      if (rc != 1 && done(rc, client)) stuck = fail("the client failed");
    }
    t->client_sent += pass_records(cout, sin);
    if (rs != 1) {
      rs = SSL_accept(server);
      if (rs != 1 && done(rs, server)) stuck = fail("the server failed");
    }
    t->server_sent += pass_records(sout, cin);
  }
  ok = ok && rc == 1 && rs == 1 && SSL_get_verify_result(client) == X509_V_OK &&
       SSL_get_verify_result(server) == X509_V_OK;
  if (ok && report) {
    printf("server signed with: %s\n", signature_type(client));
    if (SSL_get0_peer_certificate(server) != NULL) printf("client signed with: %s\n", signature_type(server));
  }
  if (!ok) (void)fail("handshake failed");
  SSL_free(client);
  SSL_free(server);
  BIO_free(cin);
  BIO_free(cout);
  BIO_free(sin);
  BIO_free(sout);
  return ok;
}

static double now_us(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec * 1e6 + (double)ts.tv_nsec / 1e3;
}

static int by_value(const void *a, const void *b) {
  const double x = *(const double *)a, y = *(const double *)b;
  return (x > y) - (x < y);
}

static int parse(int argc, char **argv, struct options *o) {
  if (argc < 5) return 0;
  memset(o, 0, sizeof *o);
  o->server_chain = argv[2];
  o->server_key = argv[3];
  o->ca_file = argv[4];
  o->rounds = 0;
  for (int i = 5; i < argc; ++i) {
    if (strcmp(argv[i], "--sigalgs") == 0 && i + 1 < argc) {
      o->sigalgs = argv[++i];
    } else if (strcmp(argv[i], "--client") == 0 && i + 2 < argc) {
      o->client_chain = argv[++i];
      o->client_key = argv[++i];
    } else if (strcmp(argv[i], "--max-cert-list") == 0 && i + 1 < argc) {
      o->max_cert_list = atol(argv[++i]);
    } else if (strcmp(argv[i], "--bench") == 0 && i + 1 < argc) {
      o->rounds = atoi(argv[++i]);
    } else {
      return 0;
    }
  }
  return 1;
}

int main(int argc, char **argv) {
  struct options o;
  if (!parse(argc, argv, &o)) {
    fprintf(stderr,
            "usage: %s MODULE_DIR SERVER_CHAIN SERVER_KEY CA_FILE [--sigalgs LIST] [--client CHAIN KEY]"
            " [--max-cert-list N] [--bench N]\n",
            argv[0]);
    return 2;
  }
  OSSL_LIB_CTX *libctx = OSSL_LIB_CTX_new();
  OSSL_PROVIDER *vorlan = NULL, *deflt = NULL;
  SSL_CTX *client_ctx = NULL, *server_ctx = NULL;
  int ok = libctx != NULL && OSSL_PROVIDER_set_default_search_path(libctx, argv[1]);
  ok = ok && (vorlan = OSSL_PROVIDER_load(libctx, "vorlan")) != NULL &&
       (deflt = OSSL_PROVIDER_load(libctx, "default")) != NULL;
  if (!ok) (void)fail("loading the providers");
  ok = ok && (server_ctx = new_ctx(libctx, &o, 1)) != NULL;
  if (!ok) (void)fail("the server's certificate and key");
  ok = ok && (client_ctx = new_ctx(libctx, &o, 0)) != NULL;
  if (!ok) (void)fail("the client's settings");

  struct traffic t = {0, 0};
  ok = ok && handshake(client_ctx, server_ctx, &t, 1);
  if (ok) printf("bytes: client sent %zu, server sent %zu\n", t.client_sent, t.server_sent);
  if (ok && o.rounds > 0) {
    double *us = malloc(sizeof(double) * (size_t)o.rounds);
    for (int i = 0; ok && us != NULL && i < o.rounds; ++i) {
      struct traffic ignored = {0, 0};
      const double start = now_us();
      ok = handshake(client_ctx, server_ctx, &ignored, 0);
      us[i] = now_us() - start;
    }
    if (ok && us != NULL) {
      qsort(us, (size_t)o.rounds, sizeof(double), by_value);
      printf("handshake: median %.1f us, min %.1f us, max %.1f us over %d\n", us[o.rounds / 2], us[0], us[o.rounds - 1],
             o.rounds);
    }
    free(us);
  }
  SSL_CTX_free(client_ctx);
  SSL_CTX_free(server_ctx);
  OSSL_PROVIDER_unload(vorlan);
  OSSL_PROVIDER_unload(deflt);
  OSSL_LIB_CTX_free(libctx);
  return ok ? 0 : 1;
}
