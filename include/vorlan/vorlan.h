/* Vorlan: post-quantum signatures over Z_q[x]/(x^n + 1), parameter sets
 * Vorlan-p-I (prefix vorlan_p1_) and Vorlan-p-III (prefix vorlan_p3_).
 *
 * All buffers belong to the caller. Results: 0 for success, a negative code
 * otherwise (below); on failure no output is written, except that open's -3
 * zeroes m and a failed prepare leaves its buffer holding no key. A pointer
 * may be null only where its length is 0 (m with mlen 0); any other null
 * pointer gives VORLAN_ERR_ARGUMENT. verify, verify_stream, open and
 * verify_batch take a public key only in the one form key generation writes
 * (every coefficient below q) and give VORLAN_ERR_PUBLIC_KEY for any other,
 * before they look at the signature: the checks come in the order -5, -1, -6,
 * -2, -3. The library draws its randomness from the operating system and ends
 * the process (abort) if the system cannot supply any; the _derand calls take
 * it from the caller instead and are deterministic. Every call may be made
 * from any number of threads at once. */
#ifndef VORLAN_VORLAN_H
#define VORLAN_VORLAN_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define VORLAN_API
#elif defined(__GNUC__)
#define VORLAN_API __attribute__((visibility("default")))
#else
#define VORLAN_API
#endif

/* The standard attribute where the language has it: unlike the GNU one it
 * lets a caller discard a result on purpose with a cast to void. */
#if (defined(__cplusplus) && __cplusplus >= 201703L) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 202311L)
#define VORLAN_NODISCARD [[nodiscard]]
#elif defined(__GNUC__)
#define VORLAN_NODISCARD __attribute__((warn_unused_result))
#else
#define VORLAN_NODISCARD
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define VORLAN_SEED_BYTES 32

#define VORLAN_P1_PUBLICKEY_BYTES 14880
#define VORLAN_P1_SECRETKEY_BYTES 5184
#define VORLAN_P1_SIGNATURE_BYTES 2848

#define VORLAN_P3_PUBLICKEY_BYTES 39712
#define VORLAN_P3_SECRETKEY_BYTES 12352
#define VORLAN_P3_SIGNATURE_BYTES 6176

/* The most the text of a .vsig (file_sign) and of a .pub (public_key_file) can take, longest comments included. */
#define VORLAN_P1_FILE_SIGNATURE_MAX_BYTES 6003
#define VORLAN_P3_FILE_SIGNATURE_MAX_BYTES 10510
#define VORLAN_P1_PUBLIC_KEY_FILE_MAX_BYTES 21233
#define VORLAN_P3_PUBLIC_KEY_FILE_MAX_BYTES 54865

/* Prepared keys: a public key decoded once for many verifications, a secret
 * key for many signatures (each with the k public polynomials expanded). They
 * live in buffers the caller provides, of these sizes, aligned to
 * VORLAN_PREPARED_ALIGNMENT bytes (malloc's memory is; on the stack use a
 * uint64_t array or _Alignas); the library allocates nothing. */
#define VORLAN_PREPARED_ALIGNMENT 8
#define VORLAN_P1_PREPARED_PUBLIC_KEY_BYTES 49160
#define VORLAN_P1_PREPARED_SECRET_KEY_BYTES 37960
#define VORLAN_P3_PREPARED_PUBLIC_KEY_BYTES 122888
#define VORLAN_P3_PREPARED_SECRET_KEY_BYTES 94280

/* A verification of a message handed over piece by piece after the signature
 * (verify_init, verify_update, verify_final) lives in a buffer the caller
 * provides, of this size, aligned like a prepared key; the library allocates
 * nothing and keeps no message. */
#define VORLAN_VERIFY_STATE_BYTES 256

/* The key forms shared with OpenSSL: the DER the to_der calls write, of
 * exactly these sizes, and the PEM text the to_pem calls write, with its
 * terminating zero byte (the from_pem calls take text of any length). */
#define VORLAN_P1_PUBLIC_KEY_DER_BYTES 14913
#define VORLAN_P1_SECRET_KEY_DER_BYTES 20099
#define VORLAN_P1_PUBLIC_KEY_PEM_MAX_BYTES 20248
#define VORLAN_P1_SECRET_KEY_PEM_MAX_BYTES 27274
#define VORLAN_P3_PUBLIC_KEY_DER_BYTES 39745
#define VORLAN_P3_SECRET_KEY_DER_BYTES 52099
#define VORLAN_P3_PUBLIC_KEY_PEM_MAX_BYTES 53878
#define VORLAN_P3_SECRET_KEY_PEM_MAX_BYTES 70609

/* Result codes. */
#define VORLAN_OK 0
#define VORLAN_ERR_TOO_SHORT (-1)       /* signed message shorter than a signature */
#define VORLAN_ERR_Z_RANGE (-2)         /* a response coefficient out of range: not a valid signature */
#define VORLAN_ERR_BAD_SIGNATURE (-3)   /* the signature does not match message and key */
#define VORLAN_ERR_SIGN_ATTEMPTS (-4)   /* signing gave up after every distinct attempt was rejected */
#define VORLAN_ERR_ARGUMENT (-5)        /* a null pointer where a buffer is required */
#define VORLAN_ERR_PUBLIC_KEY (-6)      /* a public key coefficient is not below q: not a key this library writes */
#define VORLAN_ERR_SOURCE (-7)          /* the message source of _verify_stream reported a failure */
#define VORLAN_ERR_RESERVED_PREFIX (-8) /* the message begins with VORLAN_STATEMENT_CONTEXT: not signed */
#define VORLAN_ERR_MESSAGE_CHANGED (-9) /* the message changed while it was being signed: not signed */
#define VORLAN_ERR_FORMAT (-10)         /* the text or bytes are not a file or key form this call reads */
#define VORLAN_ERR_OTHER_KEY (-11)      /* the signature was made by another key than the one given */
#define VORLAN_ERR_OTHER_SET (-12)      /* signature and key (or the form and the call) are of different sets */
#define VORLAN_ERR_WHOLE_MESSAGE (-13)  /* a whole-message file signature where only prehashed ones are taken */
/* The parameter sets where a call reads the set from its input. */
#define VORLAN_ID_P1 1
#define VORLAN_ID_P3 3
/* A file signature (the vorlan tool's prehashed .vsig) signs a statement of
 * the file's SHAKE256 digest and a trusted comment, which begins with these
 * 17 bytes: "VORLAN-STATEMENT" and its terminating zero byte. The signing
 * calls (sign, signature, signature_derand and the prepared ones) refuse a
 * message that begins with them (VORLAN_ERR_RESERVED_PREFIX), so no signature
 * they make can pass for a file signature; statement_signature makes those.
 * Every signing call reads the message once: if another thread or process
 * changes it during the call, the signature is of the bytes read, or the call
 * returns VORLAN_ERR_MESSAGE_CHANGED and writes nothing. */
#define VORLAN_STATEMENT_CONTEXT "VORLAN-STATEMENT"
#define VORLAN_STATEMENT_CONTEXT_BYTES 17
#define VORLAN_FILE_DIGEST_BYTES 64
#define VORLAN_TRUSTED_COMMENT_MAX_BYTES 1024

/* A message handed to _verify_stream piece by piece: each call sets *chunk and
 * *len to the next piece (valid until the next call) and returns 0; *len 0
 * ends the message. A nonzero return (e.g. a read error) ends the
 * verification with VORLAN_ERR_SOURCE. */
typedef int (*vorlan_message_source)(void *context, const uint8_t **chunk, size_t *len);

/* Version of the library, e.g. "0.1.0". */
VORLAN_API const char *vorlan_version(void);

/* ---- Key forms shared with OpenSSL: reading (any set) ----
 * SubjectPublicKeyInfo and PKCS#8 PrivateKeyInfo (RFC 5280, RFC 5208) under
 * the OIDs of vorlan/vorlan_oids.h, in DER and in PEM ("PUBLIC KEY",
 * "PRIVATE KEY"), the forms the OpenSSL provider reads and writes; the
 * per-set writers are in each set's block below. These read the set from the
 * OID and set *set to VORLAN_ID_P1 or VORLAN_ID_P3. Results: 0; -5 for a null
 * pointer (der or pem may be null only with len 0) or a key buffer smaller
 * than the set's key (pk_cap, sk_cap); -10 for anything but the one form
 * read: another structure or algorithm, a length or encoding DER does not
 * allow, bytes after the structure, a PEM block of another label, a second
 * block or other text around it; -6 (public keys only) for a key not in its
 * one form (every coefficient below q). A PrivateKeyInfo holds the secret
 * key followed by its public key (or the secret key alone): the public key
 * is rebuilt from the secret key and must be the one given, else -10; or it
 * holds the seed form, [0] IMPLICIT OCTET STRING of the 32 bytes key
 * generation started from (OpenSSL 3.5's "seed-only" form of ML-DSA keys,
 * what the provider writes by default): the secret key is the one
 * keypair_derand makes of that seed. An
 * encrypted key (EncryptedPrivateKeyInfo, PEM "ENCRYPTED PRIVATE KEY") gives
 * -10: decrypt it first with `openssl pkcs8 -in KEY -out PLAIN` or import it
 * with `vorlan import`. On failure nothing is written; every copy the call
 * makes of a secret key (the DER decoded from PEM) is wiped before it
 * returns. The secret-key calls need the stack of public_key_from_secret
 * (of keypair_derand for the seed form) plus the DER (up to 51 KiB) and the
 * rebuilt public key (up to 39 KiB). */
VORLAN_NODISCARD VORLAN_API int vorlan_public_key_from_der(const uint8_t *der, size_t len, uint8_t *pk, size_t pk_cap,
                                                           size_t *pk_len, int *set);
VORLAN_NODISCARD VORLAN_API int vorlan_secret_key_from_der(const uint8_t *der, size_t len, uint8_t *sk, size_t sk_cap,
                                                           size_t *sk_len, int *set);
VORLAN_NODISCARD VORLAN_API int vorlan_public_key_from_pem(const char *pem, size_t len, uint8_t *pk, size_t pk_cap,
                                                           size_t *pk_len, int *set);
VORLAN_NODISCARD VORLAN_API int vorlan_secret_key_from_pem(const char *pem, size_t len, uint8_t *sk, size_t sk_cap,
                                                           size_t *sk_len, int *set);

/* ---- The vorlan tool's files ---- */
/* The text files of the vorlan tool (see its manual, vorlan(1)): public keys (.pub) and file signatures (.vsig,
   prehashed: a signature of a statement of the file's SHAKE256 digest and a trusted comment; or whole-message, as
   vorlan 0.1's .sig). The calls below read and write them as the tool does; a text is taken with what copy and
   paste does to it (CR LF line ends, blank lines, indented or rewrapped lines). A text that is not such a file
   gives VORLAN_ERR_FORMAT. The calls that read a text take the set from it (a file's header names its set), so
   they are set-agnostic; the per-set calls, in each set's block, only write, and no call is handed a text of a set
   it does not take. */
#define VORLAN_FILE_PREHASHED_ONLY 1u /* flag: refuse whole-message signatures (-13) */
/* Verifies a vorlan tool signature (the text of a .vsig, prehashed or whole-message, any set) of the file whose
   bytes next(context) hands over piece by piece, under pk: the text of a .pub file, or exactly the public key's
   PUBLICKEY_BYTES of the signature's set (pk_len equal to that size means the raw key; any other length, a .pub
   text). flags: 0 or VORLAN_FILE_PREHASHED_ONLY (other bits: -5). 0 with the trusted comment (empty for a
   whole-message signature) in comment (comment_cap bytes; VORLAN_TRUSTED_COMMENT_MAX_BYTES + 1 always suffice;
   NUL-terminated) and its length in *comment_len (comment and comment_len may be null when comment_cap is 0).
   Otherwise, in this order, those before -7 before next is first called: -5 (a null pointer, a flag
   unknown), -10 (a signature text that is not a vorlan signature file, or a damaged one), -5 (comment_cap nonzero
   but too small for its trusted comment), -10 (a pk text that is not a public key file, or one whose key id is
   not that of its key), -12 (signature and key of different sets), -13, -6 (a key not in its one form), -2 (a
   malformed signature), -7 (next failed), -8 (a whole-message signature of a file that begins with the statement
   context: refused as the tool refuses it), -3 (altered file, trusted comment or signature). A -2 or -3 of a
   signature that names another key id than pk's is -11 instead. comment and *comment_len are written on success
   only. */
VORLAN_NODISCARD VORLAN_API int vorlan_file_verify(const char *signature_text, size_t signature_len, const uint8_t *pk,
                                                   size_t pk_len, unsigned flags, vorlan_message_source next,
                                                   void *context, char *comment, size_t comment_cap,
                                                   size_t *comment_len);
/* The same for the file at path, read in pieces into a buffer on the stack (bounded memory whatever its size);
   -7 also when it cannot be opened or read. The file is opened only once the checks before -7 have passed. */
VORLAN_NODISCARD VORLAN_API int vorlan_file_verify_path(const char *signature_text, size_t signature_len,
                                                        const uint8_t *pk, size_t pk_len, unsigned flags,
                                                        const char *path, char *comment, size_t comment_cap,
                                                        size_t *comment_len);
/* The key bytes of a .pub file's text: 0 with the key in pk (pk_cap bytes; VORLAN_P3_PUBLICKEY_BYTES always
   suffice), its length in *pk_len and its set in *set (VORLAN_ID_P1 or VORLAN_ID_P3); -5 (a null pointer, or pk_cap
   too small for the key) or -10 (not a public key file, or its key id is not that of its key). */
VORLAN_NODISCARD VORLAN_API int vorlan_public_key_from_file(const char *text, size_t len, uint8_t *pk, size_t pk_cap,
                                                            size_t *pk_len, int *set);

/* ---- Vorlan-p-I (prefix vorlan_p1_) ---- */
/* Key pair: pk receives PUBLICKEY_BYTES, sk SECRETKEY_BYTES. */
VORLAN_NODISCARD VORLAN_API int vorlan_p1_keypair(uint8_t *pk, uint8_t *sk);
/* Key pair from the 32 bytes key generation would otherwise draw itself. */
VORLAN_NODISCARD VORLAN_API int vorlan_p1_keypair_derand(uint8_t *pk, uint8_t *sk,
                                                         const uint8_t seed[VORLAN_SEED_BYTES]);
/* Signed message: sm (SIGNATURE_BYTES + mlen bytes) = signature || m. sm must not overlap m. 0, -4, -5, -8
   or -9 (the signing results of every signing call). m is copied to sm after it was signed: a message that
   changes meanwhile may leave sm holding bytes the signature does not match (open refuses them). */
VORLAN_NODISCARD VORLAN_API int vorlan_p1_sign(uint8_t *sm, uint64_t *smlen, const uint8_t *m, uint64_t mlen,
                                               const uint8_t *sk);
/* Opens a signed message: 0 with m (smlen - SIGNATURE_BYTES bytes) holding exactly the bytes that were
   verified, even if sm changes during the call, and *mlen set. -1, -2, -5, -6: m and *mlen untouched. -3:
   those smlen - SIGNATURE_BYTES bytes of m are zeroed, *mlen untouched. m must not overlap sm. */
VORLAN_NODISCARD VORLAN_API int vorlan_p1_open(uint8_t *m, uint64_t *mlen, const uint8_t *sm, uint64_t smlen,
                                               const uint8_t *pk);
/* Detached signature of SIGNATURE_BYTES: the first bytes of the signed message. */
VORLAN_NODISCARD VORLAN_API int vorlan_p1_signature(uint8_t *sig, const uint8_t *m, uint64_t mlen, const uint8_t *sk);
VORLAN_NODISCARD VORLAN_API int vorlan_p1_signature_derand(uint8_t *sig, const uint8_t *m, uint64_t mlen,
                                                           const uint8_t *sk, const uint8_t rnd[VORLAN_SEED_BYTES]);
/* Signature of a file statement (what the vorlan tool's prehashed .vsig holds) of digest, the file's SHAKE256
   (FILE_DIGEST_BYTES), and the trusted comment's comment_len bytes (at most TRUSTED_COMMENT_MAX_BYTES; comment
   may be null only when empty): 0, -4 or -5. */
VORLAN_NODISCARD VORLAN_API int vorlan_p1_statement_signature(uint8_t *sig,
                                                              const uint8_t digest[VORLAN_FILE_DIGEST_BYTES],
                                                              const char *comment, size_t comment_len,
                                                              const uint8_t *sk);
/* Verifies a detached signature of exactly SIGNATURE_BYTES: 0, -2, -3, -5 or -6. */
VORLAN_NODISCARD VORLAN_API int vorlan_p1_verify(const uint8_t *sig, const uint8_t *m, uint64_t mlen,
                                                 const uint8_t *pk);
/* As _verify for a message read from next(context) piece by piece, so it need never be in memory whole:
   0, -2, -3, -5 (null sig, next or pk), -6 or -7. A malformed key (-6) or signature (-2) is refused before
   next is called. */
VORLAN_NODISCARD VORLAN_API int vorlan_p1_verify_stream(const uint8_t *sig, vorlan_message_source next, void *context,
                                                        const uint8_t *pk);
/* _verify_stream the other way round: the caller pushes the message in. verify_init begins a verification of
   sig under pk in state (VERIFY_STATE_BYTES, aligned to VORLAN_PREPARED_ALIGNMENT): 0, -5 (a null or misaligned
   pointer), -6 (pk not in its one form) or -2 (a malformed signature), in that order, as _verify_stream refuses
   them before it reads. verify_update hands over the message's next len bytes (m may be null only with len 0):
   0, or -5 for a state that holds no verification begun. verify_final: 0 if the bytes handed over are the
   message signed, -3 if not, -5 for a state that holds no verification begun; the state then holds none (it is
   wiped). On any failure of init the state holds none either. Nothing of the message is kept. */
VORLAN_NODISCARD VORLAN_API int vorlan_p1_verify_init(uint8_t *state, const uint8_t *sig, const uint8_t *pk);
/* verify_init under a prepared public key (-5 also for a buffer that holds no prepared key of this set). */
VORLAN_NODISCARD VORLAN_API int vorlan_p1_verify_init_prepared(uint8_t *state, const uint8_t *sig,
                                                               const uint8_t *prepared);
VORLAN_NODISCARD VORLAN_API int vorlan_p1_verify_update(uint8_t *state, const uint8_t *m, size_t len);
VORLAN_NODISCARD VORLAN_API int vorlan_p1_verify_final(uint8_t *state);
/* The public key (PUBLICKEY_BYTES) of a secret key, as key generation made it; e.g. to rebuild a lost public
   key file. 0, or -5 for a null pointer. */
VORLAN_NODISCARD VORLAN_API int vorlan_p1_public_key_from_secret(uint8_t *pk, const uint8_t *sk);
/* Verifies count (message, signature, key) triples on up to `threads` threads (0: one per core;
   at most 256); results[i] receives the result of item i (-5 for a null signature or key, or a null message of
   nonzero length; -6 for a key not in its one form). Returns 0 if every item verified, else the code of the
   lowest-numbered failing item; -5, with results untouched, when count is nonzero and an array is null. */
VORLAN_API int vorlan_p1_verify_batch(size_t count, const uint8_t *const *sigs, const uint8_t *const *msgs,
                                      const uint64_t *mlens, const uint8_t *const *pks, int *results, unsigned threads);
/* Prepares pk for verify_prepared in `prepared` (PREPARED_PUBLIC_KEY_BYTES): 0, -5 (a null or misaligned
   pointer) or -6 (pk not in its one form, checked here once). On failure the buffer holds no key.  */
VORLAN_NODISCARD VORLAN_API int vorlan_p1_public_key_prepare(uint8_t *prepared, const uint8_t *pk);
/* verify under a prepared public key: the same result as verify with that key, 0, -2, -3 or -5 (-5 also for a
   buffer that holds no prepared key of this set). The buffer is only read: threads may share it. */
VORLAN_NODISCARD VORLAN_API int vorlan_p1_verify_prepared(const uint8_t *prepared, const uint8_t *sig, const uint8_t *m,
                                                          uint64_t mlen);
/* Prepares sk for signing in `prepared` (PREPARED_SECRET_KEY_BYTES): 0 or -5. The buffer then holds the secret
   key: wipe it with prepared_secret_key_wipe when done. On failure the buffer holds no key. */
VORLAN_NODISCARD VORLAN_API int vorlan_p1_secret_key_prepare(uint8_t *prepared, const uint8_t *sk);
/* signature and signature_derand under a prepared secret key: the same signature as with that key, 0, -4, -5,
   -8 or -9 (-5 also for a buffer that holds no prepared key of this set). The buffer is only read. */
VORLAN_NODISCARD VORLAN_API int vorlan_p1_signature_prepared(const uint8_t *prepared, uint8_t *sig, const uint8_t *m,
                                                             uint64_t mlen);
VORLAN_NODISCARD VORLAN_API int vorlan_p1_signature_prepared_derand(const uint8_t *prepared, uint8_t *sig,
                                                                    const uint8_t *m, uint64_t mlen,
                                                                    const uint8_t rnd[VORLAN_SEED_BYTES]);
/* Sets all PREPARED_SECRET_KEY_BYTES of a prepared secret key to zero (stores the compiler keeps); it then holds
   no key. A null pointer is ignored. */
VORLAN_API void vorlan_p1_prepared_secret_key_wipe(uint8_t *prepared);
/* Key forms shared with OpenSSL (see above): each writes its form of the key into out, which holds out_cap
   bytes, and its length to *out_len. The DER is exactly PUBLIC_KEY_DER_BYTES (SubjectPublicKeyInfo) or
   SECRET_KEY_DER_BYTES (PrivateKeyInfo: the secret key, then the public key it makes); the PEM is text in lines
   of 64 characters and a terminating zero byte, PEM_MAX_BYTES in all (*out_len leaves the zero out), byte for
   byte what OpenSSL writes. 0; -5 for a null pointer or out_cap below the form's size; -6 for a public key
   not in its one form. On failure out is untouched; the PEM of a secret key is made in out, no other copy. */
VORLAN_NODISCARD VORLAN_API int vorlan_p1_public_key_to_der(uint8_t *out, size_t out_cap, size_t *out_len,
                                                            const uint8_t *pk);
VORLAN_NODISCARD VORLAN_API int vorlan_p1_secret_key_to_der(uint8_t *out, size_t out_cap, size_t *out_len,
                                                            const uint8_t *sk);
VORLAN_NODISCARD VORLAN_API int vorlan_p1_public_key_to_pem(char *out, size_t out_cap, size_t *out_len,
                                                            const uint8_t *pk);
VORLAN_NODISCARD VORLAN_API int vorlan_p1_secret_key_to_pem(char *out, size_t out_cap, size_t *out_len,
                                                            const uint8_t *sk);

/* The text of a prehashed .vsig, as `vorlan sign` writes it, of the file next(context) hands over, with
   trusted_comment (the tool's rules: one line of UTF-8 text without control characters, at most 1024 bytes, no
   space at either end) and an optional untrusted comment (null: none; the same rules but the spaces), under sk;
   its key id is that of sk's public key. Written to out (out_cap bytes; FILE_SIGNATURE_MAX_BYTES always suffice;
   not NUL-terminated) with its length in *out_len. 0, -4, -5 (a null pointer, a comment the format cannot hold, out
   too small: all before next is called), -7 (next failed). Only on 0 are out and *out_len written. */
VORLAN_NODISCARD VORLAN_API int vorlan_p1_file_sign(char *out, size_t out_cap, size_t *out_len,
                                                    vorlan_message_source next, void *context,
                                                    const char *trusted_comment, size_t trusted_comment_len,
                                                    const char *comment, size_t comment_len, const uint8_t *sk);
/* The same under a prepared secret key (-5 also for a buffer that holds no prepared secret key of this set). */
VORLAN_NODISCARD VORLAN_API int vorlan_p1_file_sign_prepared(char *out, size_t out_cap, size_t *out_len,
                                                             vorlan_message_source next, void *context,
                                                             const char *trusted_comment, size_t trusted_comment_len,
                                                             const char *comment, size_t comment_len,
                                                             const uint8_t *prepared);
/* The text of a .pub file of pk with an optional comment (null: none; the rules of file_sign's), to out (out_cap
   bytes; PUBLIC_KEY_FILE_MAX_BYTES always suffice; not NUL-terminated), its length in *out_len: 0, -5 (a null
   pointer, a comment the format cannot hold, out too small) or -6 (pk not in its one form). */
VORLAN_NODISCARD VORLAN_API int vorlan_p1_public_key_file(char *out, size_t out_cap, size_t *out_len, const uint8_t *pk,
                                                          const char *comment, size_t comment_len);

/* ---- Vorlan-p-III (prefix vorlan_p3_) ---- */
/* Key pair: pk receives PUBLICKEY_BYTES, sk SECRETKEY_BYTES. */
VORLAN_NODISCARD VORLAN_API int vorlan_p3_keypair(uint8_t *pk, uint8_t *sk);
/* Key pair from the 32 bytes key generation would otherwise draw itself. */
VORLAN_NODISCARD VORLAN_API int vorlan_p3_keypair_derand(uint8_t *pk, uint8_t *sk,
                                                         const uint8_t seed[VORLAN_SEED_BYTES]);
/* Signed message: sm (SIGNATURE_BYTES + mlen bytes) = signature || m. sm must not overlap m. 0, -4, -5, -8
   or -9 (the signing results of every signing call). m is copied to sm after it was signed: a message that
   changes meanwhile may leave sm holding bytes the signature does not match (open refuses them). */
VORLAN_NODISCARD VORLAN_API int vorlan_p3_sign(uint8_t *sm, uint64_t *smlen, const uint8_t *m, uint64_t mlen,
                                               const uint8_t *sk);
/* Opens a signed message: 0 with m (smlen - SIGNATURE_BYTES bytes) holding exactly the bytes that were
   verified, even if sm changes during the call, and *mlen set. -1, -2, -5, -6: m and *mlen untouched. -3:
   those smlen - SIGNATURE_BYTES bytes of m are zeroed, *mlen untouched. m must not overlap sm. */
VORLAN_NODISCARD VORLAN_API int vorlan_p3_open(uint8_t *m, uint64_t *mlen, const uint8_t *sm, uint64_t smlen,
                                               const uint8_t *pk);
/* Detached signature of SIGNATURE_BYTES: the first bytes of the signed message. */
VORLAN_NODISCARD VORLAN_API int vorlan_p3_signature(uint8_t *sig, const uint8_t *m, uint64_t mlen, const uint8_t *sk);
VORLAN_NODISCARD VORLAN_API int vorlan_p3_signature_derand(uint8_t *sig, const uint8_t *m, uint64_t mlen,
                                                           const uint8_t *sk, const uint8_t rnd[VORLAN_SEED_BYTES]);
/* Signature of a file statement (what the vorlan tool's prehashed .vsig holds) of digest, the file's SHAKE256
   (FILE_DIGEST_BYTES), and the trusted comment's comment_len bytes (at most TRUSTED_COMMENT_MAX_BYTES; comment
   may be null only when empty): 0, -4 or -5. */
VORLAN_NODISCARD VORLAN_API int vorlan_p3_statement_signature(uint8_t *sig,
                                                              const uint8_t digest[VORLAN_FILE_DIGEST_BYTES],
                                                              const char *comment, size_t comment_len,
                                                              const uint8_t *sk);
/* Verifies a detached signature of exactly SIGNATURE_BYTES: 0, -2, -3, -5 or -6. */
VORLAN_NODISCARD VORLAN_API int vorlan_p3_verify(const uint8_t *sig, const uint8_t *m, uint64_t mlen,
                                                 const uint8_t *pk);
/* As _verify for a message read from next(context) piece by piece, so it need never be in memory whole:
   0, -2, -3, -5 (null sig, next or pk), -6 or -7. A malformed key (-6) or signature (-2) is refused before
   next is called. */
VORLAN_NODISCARD VORLAN_API int vorlan_p3_verify_stream(const uint8_t *sig, vorlan_message_source next, void *context,
                                                        const uint8_t *pk);
/* _verify_stream the other way round: the caller pushes the message in. verify_init begins a verification of
   sig under pk in state (VERIFY_STATE_BYTES, aligned to VORLAN_PREPARED_ALIGNMENT): 0, -5 (a null or misaligned
   pointer), -6 (pk not in its one form) or -2 (a malformed signature), in that order, as _verify_stream refuses
   them before it reads. verify_update hands over the message's next len bytes (m may be null only with len 0):
   0, or -5 for a state that holds no verification begun. verify_final: 0 if the bytes handed over are the
   message signed, -3 if not, -5 for a state that holds no verification begun; the state then holds none (it is
   wiped). On any failure of init the state holds none either. Nothing of the message is kept. */
VORLAN_NODISCARD VORLAN_API int vorlan_p3_verify_init(uint8_t *state, const uint8_t *sig, const uint8_t *pk);
/* verify_init under a prepared public key (-5 also for a buffer that holds no prepared key of this set). */
VORLAN_NODISCARD VORLAN_API int vorlan_p3_verify_init_prepared(uint8_t *state, const uint8_t *sig,
                                                               const uint8_t *prepared);
VORLAN_NODISCARD VORLAN_API int vorlan_p3_verify_update(uint8_t *state, const uint8_t *m, size_t len);
VORLAN_NODISCARD VORLAN_API int vorlan_p3_verify_final(uint8_t *state);
/* The public key (PUBLICKEY_BYTES) of a secret key, as key generation made it; e.g. to rebuild a lost public
   key file. 0, or -5 for a null pointer. */
VORLAN_NODISCARD VORLAN_API int vorlan_p3_public_key_from_secret(uint8_t *pk, const uint8_t *sk);
/* Verifies count (message, signature, key) triples on up to `threads` threads (0: one per core;
   at most 256); results[i] receives the result of item i (-5 for a null signature or key, or a null message of
   nonzero length; -6 for a key not in its one form). Returns 0 if every item verified, else the code of the
   lowest-numbered failing item; -5, with results untouched, when count is nonzero and an array is null. */
VORLAN_API int vorlan_p3_verify_batch(size_t count, const uint8_t *const *sigs, const uint8_t *const *msgs,
                                      const uint64_t *mlens, const uint8_t *const *pks, int *results, unsigned threads);
/* Prepares pk for verify_prepared in `prepared` (PREPARED_PUBLIC_KEY_BYTES): 0, -5 (a null or misaligned
   pointer) or -6 (pk not in its one form, checked here once). On failure the buffer holds no key.  */
VORLAN_NODISCARD VORLAN_API int vorlan_p3_public_key_prepare(uint8_t *prepared, const uint8_t *pk);
/* verify under a prepared public key: the same result as verify with that key, 0, -2, -3 or -5 (-5 also for a
   buffer that holds no prepared key of this set). The buffer is only read: threads may share it. */
VORLAN_NODISCARD VORLAN_API int vorlan_p3_verify_prepared(const uint8_t *prepared, const uint8_t *sig, const uint8_t *m,
                                                          uint64_t mlen);
/* Prepares sk for signing in `prepared` (PREPARED_SECRET_KEY_BYTES): 0 or -5. The buffer then holds the secret
   key: wipe it with prepared_secret_key_wipe when done. On failure the buffer holds no key. */
VORLAN_NODISCARD VORLAN_API int vorlan_p3_secret_key_prepare(uint8_t *prepared, const uint8_t *sk);
/* signature and signature_derand under a prepared secret key: the same signature as with that key, 0, -4, -5,
   -8 or -9 (-5 also for a buffer that holds no prepared key of this set). The buffer is only read. */
VORLAN_NODISCARD VORLAN_API int vorlan_p3_signature_prepared(const uint8_t *prepared, uint8_t *sig, const uint8_t *m,
                                                             uint64_t mlen);
VORLAN_NODISCARD VORLAN_API int vorlan_p3_signature_prepared_derand(const uint8_t *prepared, uint8_t *sig,
                                                                    const uint8_t *m, uint64_t mlen,
                                                                    const uint8_t rnd[VORLAN_SEED_BYTES]);
/* Sets all PREPARED_SECRET_KEY_BYTES of a prepared secret key to zero (stores the compiler keeps); it then holds
   no key. A null pointer is ignored. */
VORLAN_API void vorlan_p3_prepared_secret_key_wipe(uint8_t *prepared);
/* Key forms shared with OpenSSL (see above): each writes its form of the key into out, which holds out_cap
   bytes, and its length to *out_len. The DER is exactly PUBLIC_KEY_DER_BYTES (SubjectPublicKeyInfo) or
   SECRET_KEY_DER_BYTES (PrivateKeyInfo: the secret key, then the public key it makes); the PEM is text in lines
   of 64 characters and a terminating zero byte, PEM_MAX_BYTES in all (*out_len leaves the zero out), byte for
   byte what OpenSSL writes. 0; -5 for a null pointer or out_cap below the form's size; -6 for a public key
   not in its one form. On failure out is untouched; the PEM of a secret key is made in out, no other copy. */
VORLAN_NODISCARD VORLAN_API int vorlan_p3_public_key_to_der(uint8_t *out, size_t out_cap, size_t *out_len,
                                                            const uint8_t *pk);
VORLAN_NODISCARD VORLAN_API int vorlan_p3_secret_key_to_der(uint8_t *out, size_t out_cap, size_t *out_len,
                                                            const uint8_t *sk);
VORLAN_NODISCARD VORLAN_API int vorlan_p3_public_key_to_pem(char *out, size_t out_cap, size_t *out_len,
                                                            const uint8_t *pk);
VORLAN_NODISCARD VORLAN_API int vorlan_p3_secret_key_to_pem(char *out, size_t out_cap, size_t *out_len,
                                                            const uint8_t *sk);

/* The text of a prehashed .vsig, as `vorlan sign` writes it, of the file next(context) hands over, with
   trusted_comment (the tool's rules: one line of UTF-8 text without control characters, at most 1024 bytes, no
   space at either end) and an optional untrusted comment (null: none; the same rules but the spaces), under sk;
   its key id is that of sk's public key. Written to out (out_cap bytes; FILE_SIGNATURE_MAX_BYTES always suffice;
   not NUL-terminated) with its length in *out_len. 0, -4, -5 (a null pointer, a comment the format cannot hold, out
   too small: all before next is called), -7 (next failed). Only on 0 are out and *out_len written. */
VORLAN_NODISCARD VORLAN_API int vorlan_p3_file_sign(char *out, size_t out_cap, size_t *out_len,
                                                    vorlan_message_source next, void *context,
                                                    const char *trusted_comment, size_t trusted_comment_len,
                                                    const char *comment, size_t comment_len, const uint8_t *sk);
/* The same under a prepared secret key (-5 also for a buffer that holds no prepared secret key of this set). */
VORLAN_NODISCARD VORLAN_API int vorlan_p3_file_sign_prepared(char *out, size_t out_cap, size_t *out_len,
                                                             vorlan_message_source next, void *context,
                                                             const char *trusted_comment, size_t trusted_comment_len,
                                                             const char *comment, size_t comment_len,
                                                             const uint8_t *prepared);
/* The text of a .pub file of pk with an optional comment (null: none; the rules of file_sign's), to out (out_cap
   bytes; PUBLIC_KEY_FILE_MAX_BYTES always suffice; not NUL-terminated), its length in *out_len: 0, -5 (a null
   pointer, a comment the format cannot hold, out too small) or -6 (pk not in its one form). */
VORLAN_NODISCARD VORLAN_API int vorlan_p3_public_key_file(char *out, size_t out_cap, size_t *out_len, const uint8_t *pk,
                                                          const char *comment, size_t comment_len);

#ifdef __cplusplus
}
#endif

#endif /* VORLAN_VORLAN_H */
