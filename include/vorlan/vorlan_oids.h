/* Object identifiers of the Vorlan parameter sets, the one place they are
 * written down. No OID has been assigned to this scheme, so they live under
 * 2.25 (ITU-T X.667: an arc named by a UUID needs no registration), below
 * the UUID 0c3fc063-298b-4973-88ca-fe060bff43f0, generated once for this
 * project. Each OID names both the key type (SubjectPublicKeyInfo,
 * PrivateKeyInfo) and the signature algorithm (X.509), which takes no
 * parameters and no digest: the scheme hashes the message itself. */
#ifndef VORLAN_OIDS_H
#define VORLAN_OIDS_H

#define VORLAN_OID_ARC "2.25.16281752730595947603921294895280505840"
#define VORLAN_P1_OID VORLAN_OID_ARC ".1"
#define VORLAN_P3_OID VORLAN_OID_ARC ".2"

/* Algorithm names in OpenSSL (matched without regard to case, so the
 * lower-case forms work too) and the long names shown by -text. */
#define VORLAN_P1_NAME "VORLAN-P-I"
#define VORLAN_P3_NAME "VORLAN-P-III"
#define VORLAN_P1_LONG_NAME "Vorlan-p-I"
#define VORLAN_P3_LONG_NAME "Vorlan-p-III"

/* A signature context's parameter (size_t, gettable and settable): the most
 * bytes a streamed EVP_DigestSign or EVP_DigestVerify (Update, then Final)
 * may hold, 1 GiB unless lowered; it cannot be raised above that. One-shot
 * calls have no such limit. */
#define VORLAN_PARAM_STREAM_LIMIT "vorlan-stream-limit"

/* The provider's configuration may put the sets under other OIDs, for a
 * deployer with an arc of their own (the 2.25 arc's 128-bit component is more
 * than some X.509 parsers take): VORLAN_CONF_OID_P1 and _P3, dotted, each
 * used for the key type and the signature algorithm alike. The library's C
 * calls and the vorlan tool read and write the OIDs above only. */
#define VORLAN_CONF_OID_P1 "vorlan.oid_p1"
#define VORLAN_CONF_OID_P3 "vorlan.oid_p3"

/* TLS 1.3 (OpenSSL 3.5 and later): the SignatureScheme names of the sets
 * (what -sigalgs takes) and their code points. No code point has been
 * assigned, so they lie in the range RFC 8446 (section 4.2.3) reserves for
 * private use, 0xFE00 to 0xFFFF; both ends of a connection must agree on
 * them. The provider's configuration (its section of openssl.cnf, or
 * -provparam) sets others under VORLAN_CONF_TLS_CODE_POINT_P1 and _P3, in
 * decimal or 0x-prefixed hexadecimal, 1 to 0xFFFF. */
#define VORLAN_P1_TLS_NAME "vorlanp1"
#define VORLAN_P3_TLS_NAME "vorlanp3"
#define VORLAN_P1_TLS_CODE_POINT 0xFFB1
#define VORLAN_P3_TLS_CODE_POINT 0xFFB3
#define VORLAN_CONF_TLS_CODE_POINT_P1 "vorlan.tls_code_point_p1"
#define VORLAN_CONF_TLS_CODE_POINT_P3 "vorlan.tls_code_point_p3"

/* The forms of a private key in PKCS#8 (as OpenSSL 3.5's ML-DSA has its
 * ml-dsa.output_formats and ml-dsa.input_formats): "seed-only", the 32 bytes
 * key generation started from, or "expanded", the secret key and its public
 * key. VORLAN_CONF_OUTPUT_FORMATS lists them in the order preferred (the
 * first the key can be written in is written: a key read in the expanded
 * form has no seed), by default "seed-only, expanded"; VORLAN_CONF_INPUT_FORMATS
 * those read, by default both. Elements are separated by commas, spaces or
 * tabs. The key parameter VORLAN_PARAM_SEED is a key's seed (when it has
 * one) and the seed key generation is to start from. */
#define VORLAN_CONF_OUTPUT_FORMATS "vorlan.output_formats"
#define VORLAN_CONF_INPUT_FORMATS "vorlan.input_formats"
#define VORLAN_FORMAT_SEED "seed-only"
#define VORLAN_FORMAT_EXPANDED "expanded"
#define VORLAN_PARAM_SEED "seed"

#endif /* VORLAN_OIDS_H */
