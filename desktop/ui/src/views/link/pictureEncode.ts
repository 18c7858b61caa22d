// A chosen picture file shrunk and encoded as JPEG in the web view, ready to send.

import { encoderQuality, fittedSize } from "./picture";

export interface PreparedPicture {
  bytes: Uint8Array;
  /** An object address of the JPEG; the owner revokes it. */
  url: string;
  width: number;
  height: number;
}

/** Rejects with the text the picture error line shows. */
export async function preparePicture(file: Blob, box: { width: number; height: number }, quality: number): Promise<PreparedPicture> {
  let bitmap: ImageBitmap;
  try {
    bitmap = await createImageBitmap(file);
  } catch {
    throw new Error("could not read this file as a picture");
  }
  const { width, height } = fittedSize(bitmap.width, bitmap.height, box);
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const g = canvas.getContext("2d");
  if (!g) {
    bitmap.close();
    throw new Error("no canvas");
  }
  g.drawImage(bitmap, 0, 0, width, height);
  bitmap.close();
  const blob = await new Promise<Blob | null>((done) => canvas.toBlob(done, "image/jpeg", encoderQuality(quality)));
  if (!blob) throw new Error("could not encode");
  const bytes = new Uint8Array(await blob.arrayBuffer());
  return { bytes, url: URL.createObjectURL(blob), width, height };
}

/** The address a received JPEG is shown from. */
export function jpegUrl(bytes: Uint8Array): string {
  return URL.createObjectURL(new Blob([bytes as Uint8Array<ArrayBuffer>], { type: "image/jpeg" }));
}
