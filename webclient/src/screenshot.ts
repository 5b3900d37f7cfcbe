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
