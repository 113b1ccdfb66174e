// The id of a conflict copy. Two devices that meet the same conflict must
// make the same copy, so the id is a hash of what both of them see: the local
// item's id and the remote version, never a random value.
import { type Item, canonicalJson } from "../store/item";
import { crypto } from "../keys/sodium";
import { COMMON_FIELDS, KIND_FIELDS, OPTIONAL_FIELDS, extraFieldNames, ownField } from "./fields";

/** The item as compact JSON with its fields in the order a parsed item holds them. */
export function parsedOrderJson(item: Item): string {
  const names = [
    ...COMMON_FIELDS,
    ...KIND_FIELDS[item.type],
    ...extraFieldNames(item.type, item),
    ...OPTIONAL_FIELDS[item.type],
  ];
  const parts: string[] = [];
  for (const name of names) {
    const value = ownField(item, name);
    if (value === undefined || (value === null && OPTIONAL_FIELDS[item.type].includes(name))) continue;
    // Nested values are written with sorted keys: a remote item is parsed from
    // its canonical text, so that is its parsed order, and it stays the same
    // on a device that built the value in another order.
    parts.push(`${JSON.stringify(name)}:${canonicalJson(value)}`);
  }
  return `{${parts.join(",")}}`;
}

export function copyIdText(local: Item, remote: Item): string {
  return `conflict-copy\n${local.id}\n${canonicalJson(remote.updatedAt)}\n${parsedOrderJson(remote)}`;
}

export function copyId(local: Item, remote: Item): string {
  const hash = crypto().crypto_generichash(16, new TextEncoder().encode(copyIdText(local, remote)), null);
  hash[6] = (hash[6]! & 0x0f) | 0x40;
  hash[8] = (hash[8]! & 0x3f) | 0x80;
  const hex = Array.from(hash, (byte) => byte.toString(16).padStart(2, "0")).join("");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}
