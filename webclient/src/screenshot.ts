/**
 * Pictures of the page, for sharing a jam. The renderer is large and rarely used, so it is
 * fetched only on the first call, from beside the script.
 */
export async function snapshotToBlob(element: HTMLElement): Promise<Blob> {
  const { default: html2canvas } = await import('html2canvas-pro');
  const canvas = await html2canvas(element, { backgroundColor: '#0d1117', logging: false, scale: 1 });
  return new Promise((resolve, reject) =>
    canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error('The picture could not be encoded'))), 'image/png'),
  );
}

/** Saves a picture of the whole page as a download. */
export async function savePicture(fileName: string): Promise<void> {
  const blob = await snapshotToBlob(document.body);
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = `${fileName}.png`;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 10_000);
}
