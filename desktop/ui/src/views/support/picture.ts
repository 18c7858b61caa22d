// The ticket's picture: a capture of the window or a picked file, scaled so that it fits the
// ticket service's picture limit.

import { toPng } from "html-to-image";

export interface Picture {
  /** The whole data URL, for the preview. */
  dataUrl: string;
  b64: string;
  mime: string;
  name: string;
}

export const PICTURE_WIDTH = 1600;
const PNG_LIMIT = 2.8 * 1024 * 1024;
const PICKED_WHOLE = 2.5 * 1024 * 1024;
const PICKED_TYPES = ["image/png", "image/jpeg", "image/webp"];
export const UNREADABLE = "That picture could not be read.";
export const WRONG_TYPE = "Pick a PNG, JPEG or WebP picture.";
export const SHOT_NAME = "screenshot.png";

export function parsePictureDataUrl(dataUrl: string, name: string): Picture {
  const m = /^data:([^;,]+);base64,(.*)$/s.exec(dataUrl);
  if (!m) throw new Error(UNREADABLE);
  return { dataUrl, mime: m[1], b64: m[2], name };
}

/** Scaled to at most `maxWidth`, never up, in whole pixels. */
export function fittedSize(width: number, height: number, maxWidth = PICTURE_WIDTH): { width: number; height: number } {
  const scale = Math.min(1, maxWidth / width);
  return { width: Math.round(width * scale), height: Math.round(height * scale) };
}

/** A PNG whose bytes would pass the limit goes as a JPEG instead. */
export function pngTooLarge(dataUrlLength: number): boolean {
  return dataUrlLength * 0.75 > PNG_LIMIT;
}

export function pickedName(fileName: string): string {
  return fileName === "" ? SHOT_NAME : fileName.replace(/[^A-Za-z0-9._-]/g, "_");
}

function loadImage(src: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error(UNREADABLE));
    img.src = src;
  });
}

export async function fitPicture(picture: Picture, maxWidth = PICTURE_WIDTH): Promise<Picture> {
  const img = await loadImage(picture.dataUrl);
  const size = fittedSize(img.naturalWidth, img.naturalHeight, maxWidth);
  const canvas = document.createElement("canvas");
  canvas.width = size.width;
  canvas.height = size.height;
  const context = canvas.getContext("2d");
  if (!context) throw new Error(UNREADABLE);
  context.drawImage(img, 0, 0, size.width, size.height);
  let dataUrl = canvas.toDataURL("image/png");
  if (pngTooLarge(dataUrl.length)) dataUrl = canvas.toDataURL("image/jpeg", 0.85);
  return parsePictureDataUrl(dataUrl, picture.name);
}

export async function captureWindowShot(): Promise<Picture> {
  const body = document.body;
  const background = getComputedStyle(body).backgroundColor || "#0b0f14";
  const dataUrl = await toPng(body, { pixelRatio: 1, cacheBust: true, backgroundColor: background });
  return fitPicture(parsePictureDataUrl(dataUrl, SHOT_NAME));
}

function readDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => (typeof reader.result === "string" ? resolve(reader.result) : reject(new Error(UNREADABLE)));
    reader.onerror = () => reject(new Error(UNREADABLE));
    reader.readAsDataURL(file);
  });
}

export async function loadPickedPicture(file: File): Promise<Picture> {
  if (!PICKED_TYPES.includes(file.type)) throw new Error(WRONG_TYPE);
  const dataUrl = await readDataUrl(file);
  if (file.size <= PICKED_WHOLE) return parsePictureDataUrl(dataUrl, pickedName(file.name));
  return fitPicture(parsePictureDataUrl(dataUrl, SHOT_NAME));
}
