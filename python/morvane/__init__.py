"""Morvane's object detection on images and the live desktop.

Data sets come from Morvane's settings (data_sets(), DataSet(name)) or from a
folder of class folders (DataSet.from_folder). A Detector segments and labels
images one after another as a run of the program does and returns Detections
with numpy arrays (xyxy, confidence, class_id, ...).

The compiled part lives in morvane._morvane; everything it offers is here.
"""

from ._morvane import *  # noqa: F401,F403
from ._morvane import __version__  # noqa: F401
