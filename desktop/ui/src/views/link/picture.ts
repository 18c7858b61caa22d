// Pictures for the link: the size they are shrunk to, how long they take, and their bytes as the
// link command carries them.

export const PICTURE_LIMIT = 100_000;

export type PictureSizeId = "tiny" | "small" | "medium";

export const PICTURE_SIZES: readonly { id: PictureSizeId; width: number; height: number; label: string }[] = [
  { id: "tiny", width: 160, height: 120, label: "Tiny 160 x 120" },
  { id: "small", width: 320, height: 240, label: "Small 320 x 240" },
  { id: "medium", width: 640, height: 480, label: "Medium 640 x 480" },
];

export const QUALITY_MIN = 20;
export const QUALITY_MAX = 85;
export const QUALITY_DEFAULT = 50;
export const CAPTION_MAX = 40;

/** Bytes one 6 s burst carries at each speed level, 0 to 5. */
export const BURST_CAPACITY = [70, 350, 770, 1166, 1610, 2438] as const;
/** A burst, its answer and the gaps between them. */
const SECONDS_PER_BURST = 13;
/** The picture header and the frames' own bytes. */
const PICTURE_OVERHEAD = 40;
/** Room the frames of a burst take beside the picture blocks. */
const USABLE_SHARE = 0.9;
const SMALLEST_SIDE = 8;

/** The size a picture is drawn at: shrunk to fit the box, never enlarged, no side under 8. */
export function fittedSize(width: number, height: number, box: { width: number; height: number }): { width: number; height: number } {
  const scale = Math.min(box.width / width, box.height / height, 1);
  return { width: Math.max(SMALLEST_SIDE, Math.round(width * scale)), height: Math.max(SMALLEST_SIDE, Math.round(height * scale)) };
}

/** The JPEG encoder's quality for the slider's value. */
export function encoderQuality(slider: number): number {
  return Math.min(0.95, Math.max(0.1, slider / 100));
}

/** The level an estimate is made for: the link's current one, 0 before there is a link. */
export function estimateLevel(txLevel: number | null | undefined): number {
  if (typeof txLevel !== "number" || !Number.isFinite(txLevel)) return 0;
  return Math.min(5, Math.max(0, Math.round(txLevel)));
}

export function estimateSeconds(bytes: number, level: number): number {
  return Math.ceil((bytes + PICTURE_OVERHEAD) / (BURST_CAPACITY[level] * USABLE_SHARE)) * SECONDS_PER_BURST;
}

export function estimateText(bytes: number, level: number): string {
  const s = estimateSeconds(bytes, level);
  const time = s >= 90 ? `${Math.round(s / 60)} min` : `${s} s`;
  return `About ${time} at the current speed (L${level}); faster when the link improves.`;
}

export function sizeText(width: number, height: number, bytes: number): string {
  return `${width} x ${height}, ${(bytes / 1024).toFixed(1)} KB`;
}

export const TOO_BIG = "Too big: the limit is 100 KB. Choose a smaller size or lower quality.";

export const tooBig = (bytes: number) => bytes > PICTURE_LIMIT;

/** Standard Base64 with padding. */
export function toBase64(bytes: Uint8Array): string {
  let text = "";
  // In pieces: a spread of a whole picture would overflow the call stack.
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

/** The bytes of a Base64 text; a text that is not Base64 gives none. */
export function fromBase64(text: string): Uint8Array {
  try {
    return Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
  } catch {
    return new Uint8Array();
  }
}
