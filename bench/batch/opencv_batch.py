#!/usr/bin/python3
"""The batch as a user might script it with OpenCV: read each picture, find the largest face
with the stock Haar cascade, cut the head and shoulders around it in the photo's aspect,
resize it to the photo's size and write it as a JPEG at the same quality. Prints the pictures
per second.

    opencv_batch.py IN OUT [--processes N] [--width 413] [--height 579] [--quality 50]
"""
import argparse
import multiprocessing
import os
import sys
import time

import cv2

CASCADE = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml"
# Detection on a copy of this width, as a script that wants an answer this year does.
DETECT_WIDTH = 1000

_cascade = None


def _start(threads):
    global _cascade
    cv2.setNumThreads(threads)
    _cascade = cv2.CascadeClassifier(CASCADE)


def make_photo(job):
    source, target, width, height, quality = job
    image = cv2.imread(source)  # honours the EXIF orientation
    if image is None:
        return "unreadable"
    scale = DETECT_WIDTH / image.shape[1]
    small = cv2.resize(image, None, fx=scale, fy=scale, interpolation=cv2.INTER_AREA)
    grey = cv2.cvtColor(small, cv2.COLOR_BGR2GRAY)
    faces = _cascade.detectMultiScale(grey, scaleFactor=1.1, minNeighbors=5, minSize=(60, 60))
    if len(faces) == 0:
        return "no face"
    x, y, w, h = max(faces, key=lambda f: f[2] * f[3]) / scale
    # The face box is about half the head's height: the crop is twice the head, centred.
    crop_h = 3.2 * h
    crop_w = crop_h * width / height
    left = int(max(0, x + w / 2 - crop_w / 2))
    top = int(max(0, y + h * 0.45 - crop_h * 0.45))
    part = image[top:top + int(crop_h), left:left + int(crop_w)]
    if part.size == 0:
        return "edge"
    photo = cv2.resize(part, (width, height), interpolation=cv2.INTER_AREA)
    cv2.imwrite(target, photo, [cv2.IMWRITE_JPEG_QUALITY, quality])
    return "written"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("input")
    parser.add_argument("output")
    parser.add_argument("--processes", type=int, default=1)
    parser.add_argument("--width", type=int, default=413)
    parser.add_argument("--height", type=int, default=579)
    parser.add_argument("--quality", type=int, default=50)
    args = parser.parse_args()
    os.makedirs(args.output, exist_ok=True)
    names = sorted(n for n in os.listdir(args.input) if n.lower().endswith(".jpg"))
    jobs = [(os.path.join(args.input, n), os.path.join(args.output, n), args.width, args.height,
             args.quality) for n in names]
    start = time.monotonic()
    if args.processes == 1:
        # One process as it comes: OpenCV uses its own threads inside.
        _start(cv2.getNumThreads())
        results = [make_photo(job) for job in jobs]
    else:
        # One process a core, each single-threaded, so that they do not fight over the cores.
        with multiprocessing.Pool(args.processes, initializer=_start, initargs=(1,)) as pool:
            results = pool.map(make_photo, jobs, chunksize=4)
    seconds = time.monotonic() - start
    written = results.count("written")
    print(f"pictures {len(jobs)} written {written} seconds {seconds:.2f} "
          f"per_second {len(jobs) / seconds:.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
