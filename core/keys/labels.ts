// Every fixed text that goes into a key derivation or is bound to a ciphertext
// lives here, so that no two uses can share one by accident: a label reused
// for a second purpose would let a value made for one be accepted as the
// other. Envelopes made on one device are opened on the others, so none of
// these may ever change; a new format gets a new label instead.

/** Additional data of the password wrap in version-2 envelopes. */
export const ENVELOPE_PW_V2_LABEL = "inkwarden/envelope/password-wrap/v2";
/** Additional data of the password wrap in version-1 envelopes (read only). */
export const ENVELOPE_PW_V1_LABEL = "inkwarden/envelope/password-wrap/v1";
/** Additional data of the recovery wrap, in every envelope version. */
export const ENVELOPE_RK_LABEL = "inkwarden/envelope/recovery-wrap";

/** `crypto_kdf` context of the key that wraps the master key under the password. */
export const PASSWORD_KEY_CONTEXT = "iwpwkek1";
/** `crypto_kdf` context of the key that proves the password to the cloud service. */
export const AUTH_KEY_CONTEXT = "iwpwauth";

/** Hashed under the recovery key to give the key of the recovery wrap. */
export const RECOVERY_WRAP_LABEL = "inkwarden/recovery-key/wrapping-key";
/** Hashed under the recovery key to give the proof sent to the cloud service. */
export const RECOVERY_PROOF_LABEL = "inkwarden/recovery-key/proof";

// Key set, sealing and blob names. Each is bound into every sealed item and
// attachment on every device of an account: changing one would make all
// existing data unreadable.

/** `crypto_kdf` context of the subkey that seals items (exactly 8 ASCII bytes). */
export const ITEM_KEY_CONTEXT = "iwitem01";
/** `crypto_kdf` context of the subkey that seals attachment blobs. */
export const BLOB_KEY_CONTEXT = "iwblob01";
/** `crypto_kdf` context of the subkey that names blobs by their content. */
export const BLOB_ID_KEY_CONTEXT = "iwblobid";

/** Additional data of a sealed item, followed directly by the item's id. */
export const ITEM_SEAL_LABEL = "inkwarden/item/v1:";
/** Additional data of a sealed blob, followed directly by the blob id. */
export const BLOB_SEAL_LABEL = "inkwarden/blob/v1:";
