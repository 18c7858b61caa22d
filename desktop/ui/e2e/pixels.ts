// Pixels of a screenshot, read by the browser itself: the PNG is decoded once into the page and
// each measure runs over what it holds.
import type { Page } from "playwright-core";

declare global {
  interface Window {
    __png?: ImageData;
  }
}

async function loadPng(page: Page, png: Buffer): Promise<void> {
  await page.evaluate(async (b64) => {
    const img = new Image();
    img.src = `data:image/png;base64,${b64}`;
    await img.decode();
    const canvas = document.createElement("canvas");
    canvas.width = img.width;
    canvas.height = img.height;
    const ctx = canvas.getContext("2d")!;
    ctx.drawImage(img, 0, 0);
    window.__png = ctx.getImageData(0, 0, img.width, img.height);
  }, png.toString("base64"));
}

/** The number of distinct colours. */
export async function colourCount(page: Page, png: Buffer): Promise<number> {
  await loadPng(page, png);
  return page.evaluate(() => {
    const { data } = window.__png!;
    const seen = new Set<number>();
    for (let i = 0; i < data.length; i += 4) seen.add((data[i] << 16) | (data[i + 1] << 8) | data[i + 2]);
    return seen.size;
  });
}

/** Per band of columns [x0, x1): the mean, over the rows fromY up to toY, of the band's
 *  largest red in each row. */
export async function bandRed(page: Page, png: Buffer, fromY: number, toY: number, bands: [number, number][]): Promise<number[]> {
  await loadPng(page, png);
  return page.evaluate(
    ({ fromY, toY, bands }) => {
      const { data, width } = window.__png!;
      return bands.map(([x0, x1]) => {
        let sum = 0;
        for (let y = fromY; y < toY; y++) {
          let most = 0;
          for (let x = Math.max(0, x0); x < Math.min(width, x1); x++) most = Math.max(most, data[(y * width + x) * 4]);
          sum += most;
        }
        return sum / (toY - fromY);
      });
    },
    { fromY, toY, bands },
  );
}
