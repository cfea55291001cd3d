// Vorlan signatures over Uint8Array, from the library compiled to WebAssembly.
// Every call but wipe needs the module loaded: await ready once first.

export type VorlanSet = 'p-I' | 'p-III';

export interface KeyPair {
  publicKey: Uint8Array;
  secretKey: Uint8Array;
}

export interface Sizes {
  publicKey: number;
  secretKey: number;
  signature: number;
  seed: number;
  rnd: number;
}

/** Resolves once the WebAssembly module is loaded. */
export const ready: Promise<void>;
/** The parameter sets: 'p-I' and 'p-III'. */
export const sets: VorlanSet[];
/** Byte lengths of keys, signatures, seeds and rnd per set. */
export const sizes: Record<VorlanSet, Sizes>;

/** A new key pair; from the platform's randomness, or from a 32-byte seed (deterministic). */
export function keypair(set: VorlanSet, seed?: Uint8Array): KeyPair;
/** The detached signature of message; randomized, or deterministic given a 32-byte rnd. */
export function sign(set: VorlanSet, message: Uint8Array, secretKey: Uint8Array, rnd?: Uint8Array): Uint8Array;
/** The signed message (signature then message) that open takes. */
export function signMessage(set: VorlanSet, message: Uint8Array, secretKey: Uint8Array, rnd?: Uint8Array): Uint8Array;
/** Whether signature is a valid signature of message under publicKey. */
export function verify(set: VorlanSet, signature: Uint8Array, message: Uint8Array, publicKey: Uint8Array): boolean;
/** The message of a signed message that verifies under publicKey, else null. */
export function open(set: VorlanSet, signedMessage: Uint8Array, publicKey: Uint8Array): Uint8Array | null;
/** Zeroes array (e.g. a secret key no longer needed). */
export function wipe(array: Uint8Array): void;
