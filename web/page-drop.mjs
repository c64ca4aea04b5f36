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
