import { blake2b } from "@noble/hashes/blake2.js";
import { beforeAll, describe, expect, it } from "vitest";
import { CorruptDataError, UnsupportedFormatError } from "../errors";
import { type NoteItem, canonicalItemJson, makeNote, makeTag } from "../store/item";
import { type KeySet, deriveKeySet, fromBase64, toBase64 } from "./keySet";
import * as labels from "./labels";
import { BLOB_BLOCK, ITEM_BLOCK, openBlob, openItem, openValue, sealBlob, sealItem, sealValue, blobIdOf } from "./seal";
import { crypto, initCrypto } from "./sodium";

const hex = (text: string) => Uint8Array.from(text.match(/../g)!.map((b) => parseInt(b, 16)));
const toHex = (bytes: Uint8Array) => Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
const ID_A = "00000000-0000-4000-8000-00000000000a";
const ID_B = "00000000-0000-4000-8000-00000000000b";
const T0 = 1_700_000_000_000;

describe("before libsodium is ready", () => {
  it("refuses to seal with the message that names the missing step", () => {
    expect(() => deriveKeySet(new Uint8Array(32))).toThrow("crypto is not initialised: await initCrypto() first");
  });
});

describe("sealing", () => {
  let keys: KeySet;
  let otherKeys: KeySet;

  beforeAll(async () => {
    await initCrypto();
    keys = deriveKeySet(Uint8Array.from({ length: 32 }, (_, i) => i));
    otherKeys = deriveKeySet(Uint8Array.from({ length: 32 }, (_, i) => 255 - i));
  });

  /** A note whose canonical text is exactly `length` bytes long. */
  function noteOfLength(length: number): NoteItem {
    const note = makeNote({}, { id: ID_A, now: T0 });
    const filler = length - canonicalItemJson(note).length;
    const sized = { ...note, body: "x".repeat(filler) };
    expect(canonicalItemJson(sized)).toHaveLength(length);
    return sized;
  }

  describe("the raw primitives match their published vectors", () => {
    it("XChaCha20-Poly1305 gives the ciphertext and tag of draft-irtf-cfrg-xchacha A.3.1", () => {
      const plain = new TextEncoder().encode(
        "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen would be it.",
      );
      const sealed = crypto().crypto_aead_xchacha20poly1305_ietf_encrypt(
        plain,
        hex("50515253c0c1c2c3c4c5c6c7"),
        null,
        hex("404142434445464748494a4b4c4d4e4f5051525354555657"),
        hex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f"),
      );
      expect(toHex(sealed)).toBe(
        "bd6d179d3e83d43b9576579493c0e939572a1700252bfaccbed2902c21396cbb731c7f1b0b4aa6440bf3a82f4eda7e39ae64c6708c54c216cb96b72e1213b4522f8c9ba40db5d945b11b69b982c1bb9e3f3fac2bc369488f76b2383565d3fff921f9664c97637da9768812f615c68b13b52e" +
          "c0875924c1c7987947deafd8780acf49",
      );
    });

    it("keyed BLAKE2b gives the first keyed answer of the BLAKE2 reference vectors", () => {
      const key = Uint8Array.from({ length: 64 }, (_, i) => i);
      expect(toHex(crypto().crypto_generichash(64, new Uint8Array(0), key))).toBe(
        "10ebb67700b1868efb4417987acf4690ae9d972fb7a590c2f02871799aaa4786b5e996e8f0f4eb981fc214b005f42d2ff4233499391653df7aefcbc13fc51568",
      );
    });

    it("the subkeys are BLAKE2b of the master key with the subkey id as salt and the context as personalisation", () => {
      const subkey = (id: number, context: string) => {
        const salt = new Uint8Array(16);
        salt[0] = id;
        const personalization = new Uint8Array(16);
        personalization.set(new TextEncoder().encode(context));
        return blake2b(new Uint8Array(0), { key: keys.mk, dkLen: 32, salt, personalization });
      };
      expect(keys.item).toEqual(subkey(1, labels.ITEM_KEY_CONTEXT));
      expect(keys.blob).toEqual(subkey(2, labels.BLOB_KEY_CONTEXT));
      expect(keys.bid).toEqual(subkey(3, labels.BLOB_ID_KEY_CONTEXT));
    });
  });

  describe("the key set", () => {
    it("uses contexts of exactly eight ASCII bytes, none shared with the envelope's", () => {
      const contexts = [
        labels.ITEM_KEY_CONTEXT,
        labels.BLOB_KEY_CONTEXT,
        labels.BLOB_ID_KEY_CONTEXT,
        labels.PASSWORD_KEY_CONTEXT,
        labels.AUTH_KEY_CONTEXT,
      ];
      for (const context of contexts) expect(context).toMatch(/^[\x20-\x7e]{8}$/);
      expect(new Set(contexts).size).toBe(contexts.length);
      expect(labels.ITEM_SEAL_LABEL).not.toBe(labels.BLOB_SEAL_LABEL);
    });

    it("refuses a master key that is not 32 bytes", () => {
      for (const length of [0, 16, 31, 33]) {
        expect(() => deriveKeySet(new Uint8Array(length))).toThrow(new CorruptDataError("master key must be 32 bytes"));
      }
    });

    it("derives three different subkeys, none equal to the master key", () => {
      const all = [keys.mk, keys.item, keys.blob, keys.bid].map(toHex);
      expect(new Set(all).size).toBe(4);
    });
  });

  describe("items", () => {
    it.each([
      [255, 297],
      [256, 553],
      [511, 553],
      [512, 809],
    ])("a canonical text of %i bytes seals to %i bytes", (length, sealedLength) => {
      const text = sealItem(keys, noteOfLength(length));
      expect(fromBase64(text)).toHaveLength(sealedLength);
      expect(text).toHaveLength(4 * Math.ceil(sealedLength / 3));
    });

    it("pads an empty plaintext to a whole block", () => {
      expect(sealValue(keys.item, "x", new Uint8Array(0), ITEM_BLOCK)).toHaveLength(41 + 256);
    });

    it("seals the same item to a new text each time, and both open to it", () => {
      const note = { ...makeNote({ title: "Plan", body: "ünïcode ✓", tagIds: ["b", "a"] }, { id: ID_A, now: T0 }), extra: { kept: [1] } };
      const first = sealItem(keys, note);
      const second = sealItem(keys, note);
      expect(first).not.toBe(second);
      expect(openItem(keys, ID_A, first)).toEqual(note);
      expect(openItem(keys, ID_A, second)).toEqual(note);
    });

    it("fails with decryption failed under another id or another key, not with an id mismatch", () => {
      const text = sealItem(keys, makeTag({ name: "x" }, { id: ID_A, now: T0 }));
      expect(() => openItem(keys, ID_B, text)).toThrow(new CorruptDataError("decryption failed"));
      expect(() => openItem(otherKeys, ID_A, text)).toThrow(new CorruptDataError("decryption failed"));
    });

    it("reports an id mismatch only for a correctly sealed payload that names another id", () => {
      const inner = new TextEncoder().encode(canonicalItemJson(makeTag({ name: "x" }, { id: ID_B, now: T0 })));
      const text = toBase64(sealValue(keys.item, labels.ITEM_SEAL_LABEL + ID_A, inner, ITEM_BLOCK));
      expect(() => openItem(keys, ID_A, text)).toThrow(new CorruptDataError("item id mismatch"));
    });

    it("fails with decryption failed when any byte after the version is changed", () => {
      const sealed = fromBase64(sealItem(keys, noteOfLength(200)))!;
      for (let i = 1; i < sealed.length; i += 1) {
        const changed = sealed.slice();
        changed[i]! ^= 0x01;
        expect(() => openItem(keys, ID_A, toBase64(changed)), `byte ${i}`).toThrow(new CorruptDataError("decryption failed"));
      }
    });

    it.each<[string, Uint8Array, Error]>([
      ["empty", new Uint8Array(0), new CorruptDataError("empty envelope")],
      ["version 2", Uint8Array.of(2, ...new Uint8Array(300)), new UnsupportedFormatError("unsupported envelope version: 2")],
      ["version 0", Uint8Array.of(0), new UnsupportedFormatError("unsupported envelope version: 0")],
      ["40 bytes", Uint8Array.of(1, ...new Uint8Array(39)), new CorruptDataError("envelope too short")],
      ["41 bytes", Uint8Array.of(1, ...new Uint8Array(40)), new CorruptDataError("decryption failed")],
    ])("refuses a sealed value that is %s", (_, sealed, error) => {
      expect(() => openItem(keys, ID_A, toBase64(sealed))).toThrow(error);
      expect(() => openItem(keys, ID_A, toBase64(sealed))).toThrow(expect.objectContaining({ name: error.name }));
    });

    it("refuses text that is not padded standard Base64", () => {
      const text = sealItem(keys, makeTag({}, { id: ID_A, now: T0 }));
      for (const bad of [text.slice(0, -1), `${text.slice(0, 10)}-${text.slice(11)}`, `${text} `, "AAE"]) {
        expect(() => openItem(keys, ID_A, bad)).toThrow(new CorruptDataError("invalid base64"));
      }
    });

    it("refuses a correctly sealed plaintext whose padding is not ours", () => {
      // 256 zero bytes: a whole block without the 0x80 marker.
      const padded = new Uint8Array(256);
      const nonce = new Uint8Array(24);
      const cipher = crypto().crypto_aead_xchacha20poly1305_ietf_encrypt(
        padded,
        new TextEncoder().encode(labels.ITEM_SEAL_LABEL + ID_A),
        null,
        nonce,
        keys.item,
      );
      const sealed = Uint8Array.of(1, ...nonce, ...cipher);
      expect(() => openItem(keys, ID_A, toBase64(sealed))).toThrow(new CorruptDataError("decryption failed"));
    });

    it.each([
      ["an overlong slash", [0xc0, 0xaf]],
      ["an overlong three-byte form", [0xe0, 0x80, 0xaf]],
      ["an encoded surrogate", [0xed, 0xa0, 0x80]],
      ["a value above U+10FFFF", [0xf4, 0x90, 0x80, 0x80]],
      ["a truncated sequence", [0xe2, 0x82]],
      ["a stray continuation byte", [0x80]],
    ])("refuses a payload holding %s", (_, bytes) => {
      const json = new TextEncoder().encode(canonicalItemJson(makeTag({ name: "@" }, { id: ID_A, now: T0 })));
      const at = json.indexOf(0x40);
      const plain = Uint8Array.of(...json.subarray(0, at), ...bytes, ...json.subarray(at + 1));
      const text = toBase64(sealValue(keys.item, labels.ITEM_SEAL_LABEL + ID_A, plain, ITEM_BLOCK));
      expect(() => openItem(keys, ID_A, text)).toThrow(new CorruptDataError("item is not valid JSON"));
    });

    it("passes on the item model's errors for a payload that is JSON but not an item", () => {
      const plain = new TextEncoder().encode(JSON.stringify({ id: ID_A, type: "sketch", createdAt: 1, updatedAt: 1, deleted: false }));
      const text = toBase64(sealValue(keys.item, labels.ITEM_SEAL_LABEL + ID_A, plain, ITEM_BLOCK));
      expect(() => openItem(keys, ID_A, text)).toThrow(new UnsupportedFormatError("unknown item type: sketch"));
    });
  });

  describe("blobs", () => {
    it.each([
      [0, 4137],
      [4095, 4137],
      [4096, 8233],
      [10_485_760, 10_489_897],
    ])("an attachment of %i bytes seals to %i bytes and opens again", (length, sealedLength) => {
      const plain = new Uint8Array(length).fill(7);
      const { blobId, sealed } = sealBlob(keys, plain);
      expect(sealed).toHaveLength(sealedLength);
      // Compared as buffers: a deep comparison of 10 MiB takes a minute.
      expect(Buffer.from(openBlob(keys, blobId, sealed)).equals(plain)).toBe(true);
    });

    it("names equal content alike under one master key and differently under another", () => {
      const plain = new TextEncoder().encode("photo");
      expect(blobIdOf(keys, plain)).toMatch(/^[0-9a-f]{64}$/);
      expect(sealBlob(keys, plain).blobId).toBe(blobIdOf(keys, plain));
      expect(blobIdOf(otherKeys, plain)).not.toBe(blobIdOf(keys, plain));
    });

    it("fails with decryption failed under a wrong name", () => {
      const { sealed } = sealBlob(keys, new TextEncoder().encode("a"));
      const other = blobIdOf(keys, new TextEncoder().encode("b"));
      expect(() => openBlob(keys, other, sealed)).toThrow(new CorruptDataError("decryption failed"));
    });

    it("fails with blob id mismatch for a blob sealed for a name that is not its content's", () => {
      const plain = new TextEncoder().encode("a");
      const wrongName = blobIdOf(keys, new TextEncoder().encode("b"));
      const sealed = sealValue(keys.blob, labels.BLOB_SEAL_LABEL + wrongName, plain, BLOB_BLOCK);
      expect(() => openBlob(keys, wrongName, sealed)).toThrow(new CorruptDataError("blob id mismatch"));
    });

    it("does not open a sealed item as a blob", () => {
      const plain = new TextEncoder().encode("a");
      const blobId = blobIdOf(keys, plain);
      const asItem = sealValue(keys.item, labels.BLOB_SEAL_LABEL + blobId, plain, BLOB_BLOCK);
      expect(() => openValue(keys.blob, labels.BLOB_SEAL_LABEL + blobId, asItem, BLOB_BLOCK)).toThrow("decryption failed");
    });
  });
});
