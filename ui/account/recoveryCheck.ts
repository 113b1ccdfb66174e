// Which two groups of the recovery key the person types back, and whether
// what they typed matches.
export function keyGroups(recoveryKey: string): string[] {
  return recoveryKey.split("-").filter((group) => group !== "");
}

/** Two different group indices, from two uniform random numbers in [0, 1), in ascending order. */
export function pickGroups(count: number, random: () => number): [number, number] {
  const first = Math.floor(random() * count);
  let second = Math.floor(random() * (count - 1));
  if (second >= first) second += 1;
  return first < second ? [first, second] : [second, first];
}

/** A uniform number in [0, 1) from the cryptographic random source. */
export function cryptoRandom(): number {
  const word = new Uint32Array(1);
  globalThis.crypto.getRandomValues(word);
  return word[0]! / 2 ** 32;
}

export function groupMatches(typed: string, group: string): boolean {
  return typed.trim().toUpperCase() === group;
}
