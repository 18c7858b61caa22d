// Making a certificate file in the page: the SVG drawn on an A4 canvas at 300 dpi, saved as PNG
// or as a PDF that carries the picture as a JPEG, in the program's certificates folder.

import type { AppBridge } from "../../app/feature";
import { buildCertificatePdf, CERT_HEIGHT, CERT_WIDTH, certificateFileName, renderCertificate, type CertificateFacts } from "./certificate";

function loadPicture(url: string): Promise<HTMLImageElement> {
  return new Promise((done, fail) => {
    const img = new Image();
    img.onload = () => done(img);
    img.onerror = () => fail(new Error("Failed to render certificate template"));
    img.src = url;
  });
}

function base64(bytes: Uint8Array): string {
  let text = "";
  for (let i = 0; i < bytes.length; i += 32768) text += String.fromCharCode(...bytes.subarray(i, i + 32768));
  return btoa(text);
}

function canvasBlob(canvas: HTMLCanvasElement, type: string, quality?: number): Promise<Blob> {
  return new Promise((done, fail) => canvas.toBlob((b) => (b ? done(b) : fail(new Error("Canvas not supported"))), type, quality));
}

/** The saved file's path. */
export async function saveCertificate(bridge: Pick<AppBridge, "writeBinaryFile">, facts: CertificateFacts, format: "png" | "pdf"): Promise<string> {
  const date = new Date().toLocaleDateString(undefined, { year: "numeric", month: "long", day: "numeric" });
  const url = URL.createObjectURL(new Blob([renderCertificate(facts, date)], { type: "image/svg+xml;charset=utf-8" }));
  try {
    const picture = await loadPicture(url);
    const canvas = document.createElement("canvas");
    canvas.width = CERT_WIDTH;
    canvas.height = CERT_HEIGHT;
    const g = canvas.getContext("2d");
    if (!g) throw new Error("Canvas not supported");
    g.drawImage(picture, 0, 0, CERT_WIDTH, CERT_HEIGHT);
    let bytes: Uint8Array;
    if (format === "png") bytes = new Uint8Array(await (await canvasBlob(canvas, "image/png")).arrayBuffer());
    else bytes = buildCertificatePdf(new Uint8Array(await (await canvasBlob(canvas, "image/jpeg", 0.93)).arrayBuffer()), CERT_WIDTH, CERT_HEIGHT);
    return await bridge.writeBinaryFile(certificateFileName(facts, format), base64(bytes));
  } finally {
    URL.revokeObjectURL(url);
  }
}
