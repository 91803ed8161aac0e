#pragma once
// Every node class of the Wvf tree.

#include <Wvf/WvfAuxiliaryNodes.h>
#include <Wvf/WvfBaseNode.h>
#include <Wvf/WvfContainerNodes.h>
#include <Wvf/WvfDeviceNodes.h>
#include <Wvf/WvfMaterialNodes.h>
#include <Wvf/WvfMetaDataNodes.h>
#include <Wvf/WvfRepresentationNodes.h>
#include <Wvf/WvfResourceNodes.h>
#include <Wvf/WvfResourceOperatorNodes.h>
