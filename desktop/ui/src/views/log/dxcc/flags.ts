// Flag pictures of the entities, from the country-flag-icons package (MIT), bundled. They load in
// a chunk of their own when a label first asks, so the page's first bundle stays small; until then
// labels keep the flag's space empty.

import { countryCodeOf } from "./dxcc";

type Pictures = Readonly<Record<string, string>>;

let pictures: Pictures | null = null;
let loading: Promise<Pictures> | null = null;
const addresses = new Map<string, string | null>();

/** Loads the pictures once; resolves when they are there. */
export function loadFlags(): Promise<Pictures> {
  loading ??= import("country-flag-icons/string/3x2").then((m) => (pictures = m as unknown as Pictures));
  return loading;
}

export function flagsLoaded(): boolean {
  return pictures !== null;
}

/** The picture of the entity's flag as a data address, or null (no code, no picture, not loaded). */
export function flagOf(name: string | null | undefined): string | null {
  const code = countryCodeOf(name);
  if (!code || !pictures) return null;
  let address = addresses.get(code);
  if (address === undefined) {
    // The package writes the home nations' codes with an underscore (GB_ENG).
    const svg = pictures[code.replace("-", "_")];
    address = svg ? `data:image/svg+xml;utf8,${encodeURIComponent(svg)}` : null;
    addresses.set(code, address);
  }
  return address;
}
