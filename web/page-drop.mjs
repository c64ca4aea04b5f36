// Dropping files on the page as a user drops them, for the browser test and the page's
// benchmark alike: `files` ([[name, bytes], ...]) become one drop on the drop zone. The page's
// measure of the opening (lifcard:open) is cleared first, so that the caller waits for this one.
export async function dropOnPage(page, files) {
  await page.evaluate(() => performance.clearMeasures('lifcard:open'));
  await page.evaluate((files) => {
    const transfer = new DataTransfer();
    for (const { name, data } of files) {
      transfer.items.add(new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], name));
    }
    document.getElementById('drop').dispatchEvent(
      new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, files.map(([name, bytes]) => ({ name, data: Buffer.from(bytes).toString('base64') })));
}

// Drops a 64 MiB volume named `name` of 2,000,000 entries of an empty file (FileName E, type
// 0001) in a 250,000-block directory, made in the page: too large to hand over from Node.
export async function dropManyEmptyEntries(page, name) {
  await page.evaluate((name) => {
    performance.clearMeasures('lifcard:open');
    const image = new Uint8Array(64 * 1024 * 1024);
    const view = new DataView(image.buffer);
    view.setUint16(0, 0x8000);
    image.set([72, 79, 83, 84, 73, 76], 2);
    view.setUint32(8, 2);
    view.setUint16(12, 0x1000);
    view.setUint32(16, 250000);
    view.setUint16(20, 1);
    const entry = new Uint8Array(32);
    entry.set([69, 32, 32, 32, 32, 32, 32, 32, 32, 32, 0x00, 0x01]);
    for (let i = 0; i < 2000000; i += 1) image.set(entry, 512 + 32 * i);
    const transfer = new DataTransfer();
    transfer.items.add(new File([image], name));
    document.getElementById('drop').dispatchEvent(
      new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, name);
}
